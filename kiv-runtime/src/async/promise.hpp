// Promise cores and boxes, shared by tasks, combinators, pools and workers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "kiv/runtime/async.h"
#include "rt/fault.hpp"

namespace kiv::rt {

enum class PromiseState : std::uint8_t { Pending, Resolved, Failed };

struct PromiseCore {
  std::atomic<std::uint32_t> holders{1};
  std::mutex lock;
  std::condition_variable settled;
  PromiseState state = PromiseState::Pending;
  TaggedVal* value = nullptr;
  std::string message;
};

// What a promise holds once read: a value (borrowed from the core) or a copy
// of its failure message.
struct PromiseRead {
  bool ready = false;
  bool failed = false;
  TaggedVal* value = nullptr;
  std::string message;
};

PromiseCore* promise_core_new(std::uint32_t holders);
void promise_core_retain(PromiseCore* core);
void promise_core_release(PromiseCore* core);
// Moves Pending to Resolved or Failed from a boundary's result and wakes
// every waiter.
void promise_core_settle(PromiseCore* core, BoundaryResult&& result);

// Builds the box; `thread` (owned, may be null) is joined by the first await.
PromiseBox* promise_box_new(PromiseCore* core, std::thread* thread);
PromiseCore* promise_box_core(const PromiseBox* p);

PromiseRead poll_promise(const PromiseBox* p);
// The polled value as a new value of the caller's: a copy, or the error value
// of a failure.
TaggedVal* promise_read_to_value(const PromiseRead& r);

// Starts a thread or ends the process when the system refuses one.
std::thread* spawn_thread_or_die(std::function<void()> body);

// Runs a task body (code(environment)) under a boundary.
BoundaryResult run_task_code(void* code, void* env);

}  // namespace kiv::rt
