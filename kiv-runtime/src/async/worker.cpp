// Workers: one long-lived thread serving a handler, one message at a time.
#include <atomic>
#include <new>
#include <string>
#include <variant>

#include "async/worker.hpp"
#include "async/promise.hpp"
#include "rt/alloc.hpp"
#include "rt/counters.hpp"
#include "rt/map.hpp"
#include "rt/process_lifetime.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt {
namespace {

// A nonzero `flag` means `code` takes `env` ahead of the argument; zero means it takes the
// argument alone and `env` is ignored.
struct Handler {
  void* code;
  void* env;
  std::uint8_t flag;
};

using HandlerWithEnv = TaggedVal* (*)(void*, TaggedVal*);
using HandlerPlain = TaggedVal* (*)(TaggedVal*);

TaggedVal* call_worker_handler(const Handler& h, TaggedVal* arg) {
  if (h.code == nullptr) return nullptr;
  if (h.flag != 0) return reinterpret_cast<HandlerWithEnv>(h.code)(h.env, arg);
  return reinterpret_cast<HandlerPlain>(h.code)(arg);
}

// The worker thread's own deep copy of a handler closure, so that the
// environment's non-atomic counts are never touched from two threads.
struct HandlerCopy {
  Handler handler;
  // Owned by the worker thread, which releases it when its loop ends; null when nothing was
  // copied.
  TaggedVal* closure_copy = nullptr;
};

// Runs on the creating thread before the worker starts, so the clone reads the closure while no
// handler can be using it. The copy is made only when `env` is the closure's own environment.
HandlerCopy copy_handler(void* code, void* env, std::uint8_t flag, const Closure* c) {
  HandlerCopy h{{code, env, flag}, nullptr};
  // An environment without a descriptor cannot be copied: it stays shared.
  if (c == nullptr || env == nullptr || c->env != env || c->env_desc == nullptr) return h;
  // The clone function takes a tagged value, so the closure is wrapped in a box on the stack for
  // the call. Only the environment is taken from the clone; the code pointer and flag stay as
  // passed.
  TaggedVal box{KIV_TAG_FUNCTION, {}, ptr_payload(c)};
  h.closure_copy = kiv_transfer_clone(&box);
  h.handler.env = payload_ptr<Closure>(h.closure_copy)->env;
  return h;
}

// Replies cross as deep copies for the same reason.
WorkerReply reply_from(BoundaryResult&& r) {
  WorkerReply reply;
  if (r.faulted) {
    reply.failed = true;
    reply.message = std::move(r.message);
    return reply;
  }
  reply.value = kiv_transfer_clone(r.value);
  // If the clone is the very same pointer as the result, releasing it would take away the value
  // the reply now carries.
  kiv_tagged_release_if_distinct(r.value, reply.value);
  return reply;
}

// A handler's result is its caller's, as for a request; with nobody to take
// it, it is released here.
void drop_result(BoundaryResult&& r) {
  // A fault's text is discarded, so a fault in a plain message or in the close handler goes
  // unreported.
  if (!r.faulted) kiv_tagged_release(r.value);
}

// Ends at a Close message or once recv yields nothing; the close handler runs only in the first
// case. A handler fault comes back as a failed BoundaryResult, so the loop goes on to the next
// message.
void worker_loop(Receiver<WorkerMsg> inbox, HandlerCopy handler, HandlerCopy on_close) {
  while (std::optional<WorkerMsg> msg = inbox.recv()) {
    if (msg->kind == MsgKind::Close) {
      if (on_close.handler.code != nullptr)
        drop_result(with_async_boundary([&] { return call_worker_handler(on_close.handler, nullptr); }));
      break;
    }
    // Detached from the message, so that destroying `msg` does not also release the value handed
    // to the handler.
    TaggedVal* arg = msg->value.release();
    BoundaryResult r = with_async_boundary([&] { return call_worker_handler(handler.handler, arg); });
    if (msg->kind == MsgKind::Request) {
      msg->reply.send(reply_from(std::move(r)));
    } else {
      drop_result(std::move(r));
    }
  }
  inbox.drop();
  // The handlers' environments may live in these copies, so they are released only after the last
  // handler call.
  kiv_tagged_release(handler.closure_copy);
  kiv_tagged_release(on_close.closure_copy);
}

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

KivWorker* kiv_worker_new(void* handler_code, void* handler_env, std::uint8_t handler_flag, void* close_code,
                          void* close_env, std::uint8_t close_flag, Closure* handler_closure, Closure* close_closure) {
  install_quiet_fault_hook();
  // These references belong to the worker record and are given back by kiv_worker_close. They also
  // cover an environment that could not be copied and is still used by the thread.
  closure_retain(handler_closure);
  closure_retain(close_closure);
  auto [tx, rx] = make_channel<WorkerMsg>();
  HandlerCopy handler = copy_handler(handler_code, handler_env, handler_flag, handler_closure);
  HandlerCopy on_close = copy_handler(close_code, close_env, close_flag, close_closure);
  // std::function needs a copyable callable, so the lambda captures a plain pointer to the
  // receiver; the new thread moves the receiver out and deletes the holder.
  auto* inbox = new std::optional<Receiver<WorkerMsg>>(std::move(rx));
  std::thread* t = spawn_thread_or_die([inbox, handler, on_close] {
    Receiver<WorkerMsg> own = std::move(**inbox);
    delete inbox;
    worker_loop(std::move(own), handler, on_close);
  });
  void* mem = mem_alloc(sizeof(KivWorker), alignof(KivWorker));
  auto* worker = new (mem) KivWorker{std::move(tx), t, 0, handler_closure, close_closure};
  // The record outlives its close: the program may still send to it.
  hold_for_process(worker);
  return worker;
}

void kiv_worker_message(KivWorker* w, const TaggedVal* v) {
  if (w == nullptr || w->closed.load(std::memory_order_relaxed) != 0) return;
  // The outcome of the send is ignored: unlike a request, a message reports nothing to its sender
  // when it cannot be delivered.
  w->inbox.send(WorkerMsg{MsgKind::Message, {}, OwnedVal(kiv_transfer_clone(v))});
}

// Blocks until the worker replies, so a handler must not call it on its own worker: the only
// thread able to answer would be waiting. A closed worker, a refused send, a lost reply and a
// handler fault all come back as error values.
TaggedVal* kiv_worker_request(KivWorker* w, const TaggedVal* v) {
  if (w == nullptr || w->closed.load(std::memory_order_relaxed) != 0) return make_error_tagged("worker is closed");
  auto [reply_tx, reply_rx] = make_channel<WorkerReply>();
  if (!w->inbox.send(WorkerMsg{MsgKind::Request, std::move(reply_tx), OwnedVal(kiv_transfer_clone(v))}))
    return make_error_tagged("worker is dead");
  std::optional<WorkerReply> reply = reply_rx.recv();
  if (!reply) return make_error_tagged("worker died before replying");
  if (reply->failed) return make_error_tagged(reply->message);
  return reply->value;
}

void kiv_worker_close(KivWorker* w) {
  if (w == nullptr || w->closed.load(std::memory_order_relaxed) != 0) return;
  w->closed.store(1, std::memory_order_relaxed);
  w->inbox.send(WorkerMsg{MsgKind::Close, {}, OwnedVal()});
  // The join waits for the handler call in progress and for the close handler.
  std::thread* t = std::exchange(w->thread, nullptr);
  if (t != nullptr) {
    if (t->joinable()) t->join();
    delete t;
  }
  // Released only after the join, because until then the thread may be running on an environment
  // it shares with these closures.
  Closure* h = std::exchange(w->handler, nullptr);
  kiv_closure_release(h);
  Closure* c = std::exchange(w->on_close, nullptr);
  kiv_closure_release(c);
}

}  // extern "C"
