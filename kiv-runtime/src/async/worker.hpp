// Worker messages and the worker record, shared with the worker tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "async/channel.hpp"
#include "kiv/runtime/async.h"
#include "rt/tagged.hpp"

namespace kiv::rt {

struct WorkerReply {
  bool failed = false;
  TaggedVal* value = nullptr;
  std::string message;
};

enum class MsgKind : std::uint8_t { Request, Message, Close };

struct WorkerMsg {
  MsgKind kind;
  Sender<WorkerReply> reply;
  OwnedVal value;  // a message dropped unread releases its copy
};

}  // namespace kiv::rt

struct KivWorker {
  kiv::rt::Sender<kiv::rt::WorkerMsg> inbox;
  std::thread* thread;
  std::atomic<std::uint8_t> closed;  // read by senders without a lock
  Closure* handler;
  Closure* on_close;
};
