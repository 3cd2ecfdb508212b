// Closures as compiled code builds them, for tasks, handlers and callbacks.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "stream_test_support.hpp"

namespace kiv::rt::test {

// One scalar word: copying the environment to another thread keeps the word,
// which points back at this object.
alignas(8) inline const std::uint8_t SCALAR_ENV_DESC[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0};

// A task closure code(environment) -> value. `on_thread` gives it a
// descriptor, so the runtime may copy its environment to a thread; without
// one the environment cannot be copied and the task runs inline.
class Task {
 public:
  Task(std::function<TaggedVal*()> fn, bool on_thread) : fn_(std::move(fn)) {
    env_[0] = 0;
    env_[1] = reinterpret_cast<std::uint64_t>(this);
    closure_.count = KIV_IMMORTAL_COUNT;
    closure_.code = reinterpret_cast<void*>(&code);
    closure_.env = env_;
    closure_.env_desc = on_thread ? reinterpret_cast<const EnvDesc*>(SCALAR_ENV_DESC) : nullptr;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  const Closure* fn() const { return &closure_; }
  TaggedVal* boxed() const { return alloc_tagged(KIV_TAG_FUNCTION, ptr_payload(&closure_)); }

 private:
  static TaggedVal* code(void* env) {
    auto* self = reinterpret_cast<Task*>(static_cast<std::uint64_t*>(env)[1]);
    return self->fn_();
  }
  std::function<TaggedVal*()> fn_;
  alignas(8) std::uint64_t env_[2];
  Closure closure_{};
};

// A one-argument callback code(environment, value) -> value.
class Callback1 {
 public:
  explicit Callback1(std::function<TaggedVal*(TaggedVal*)> fn) : fn_(std::move(fn)) {
    closure_.count = KIV_IMMORTAL_COUNT;
    closure_.code = reinterpret_cast<void*>(&code);
    closure_.env = this;
  }
  Callback1(const Callback1&) = delete;
  Callback1& operator=(const Callback1&) = delete;
  const Closure* fn() const { return &closure_; }
  Closure* mutable_fn() { return &closure_; }
  void* code_ptr() const { return closure_.code; }
  void* env() { return this; }

 private:
  static TaggedVal* code(void* env, TaggedVal* v) { return static_cast<Callback1*>(env)->fn_(v); }
  std::function<TaggedVal*(TaggedVal*)> fn_;
  Closure closure_{};
};

[[noreturn]] inline void fault(std::string_view message) { runtime_fault(message); }

inline PromiseBox* promise_of(TaggedVal* v) { return kiv_make_promise(v); }

}  // namespace kiv::rt::test
