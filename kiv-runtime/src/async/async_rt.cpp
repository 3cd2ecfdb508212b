// Promises and async tasks.
#include <cstdlib>
#include <new>
#include <system_error>
#include <utility>

#include "kiv/runtime/streams.h"
#include "async/promise.hpp"
#include "rt/alloc.hpp"
#include "rt/map.hpp"
#include "rt/process_lifetime.hpp"
#include "rt/record.hpp"
#include "rt/stdio.hpp"
#include "rt/tagged.hpp"
#include "rt/thread_signals.hpp"

// The core is shared with the running task. `thread` is null when there is nothing to join: the
// promise was made settled, a pool runs its task, or an await has already taken the thread.
struct PromiseBox {
  kiv::rt::PromiseCore* core;
  std::thread* thread;
};

namespace kiv::rt {

namespace {

using TaskFn = TaggedVal* (*)(void*);

// What a task thread owns: its core reference and the environment copy.
struct TaskRun {
  PromiseCore* core;
  void* code;
  void* env_copy;
  std::uint64_t env_size;
  const EnvDesc* desc;
};

// The environment copy is released only after the code that reads it has returned, and before
// waiters wake. The core reference goes last, because settling still uses the core.
void run_task_on_thread(TaskRun task) {
  BoundaryResult result = run_task_code(task.code, task.env_copy);
  release_env_copy(task.env_copy, task.desc, task.env_size);
  promise_core_settle(task.core, std::move(result));
  promise_core_release(task.core);
}

PromiseBox* run_task_inline(void* code, void* env) {
  return kiv_make_promise(boundary_value_or_error(run_task_code(code, env)));
}

// An 8-byte header plus 8 bytes per word: a descriptor with n = 3 gives 32.
std::uint64_t env_copy_size(const void* copy, const EnvDesc* desc) {
  if (copy == nullptr || desc == nullptr) return 0;
  return 8 + 8 * static_cast<std::uint64_t>(desc->n);
}

}  // namespace

// `holders` is the number of references given out at once: 2 when a task and a box share the core,
// 1 when only a box has it.
PromiseCore* promise_core_new(std::uint32_t holders) {
  void* mem = mem_alloc(sizeof(PromiseCore), alignof(PromiseCore));
  auto* core = new (mem) PromiseCore{};
  core->holders.store(holders, std::memory_order_relaxed);
  return core;
}

// Relaxed order is enough because the caller already has a reference that keeps the core alive.
void promise_core_retain(PromiseCore* core) { core->holders.fetch_add(1, std::memory_order_relaxed); }

void promise_core_release(PromiseCore* core) {
  // fetch_sub returns the count before the subtraction, so 1 marks the last holder. The
  // acquire-release order makes the other holders' writes visible before the core is destroyed.
  if (core->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  core->~PromiseCore();
  mem_free(core);
}

void promise_core_settle(PromiseCore* core, BoundaryResult&& result) {
  {
    std::lock_guard guard(core->lock);
    // The first settlement stands; a later one changes nothing, so readers never see a settled
    // state change.
    if (core->state != PromiseState::Pending) return;
    if (result.faulted) {
      core->state = PromiseState::Failed;
      core->message = std::move(result.message);
    } else {
      core->state = PromiseState::Resolved;
      core->value = result.value;
    }
  }
  // Notified after unlocking, so a woken waiter does not run straight into the held lock. The
  // caller's own reference keeps the core alive up to here.
  core->settled.notify_all();
}

PromiseBox* promise_box_new(PromiseCore* core, std::thread* thread) {
  auto* box = mem_new_zeroed<PromiseBox>();
  box->core = core;
  box->thread = thread;
  hold_for_process(box);
  return box;
}

PromiseCore* promise_box_core(const PromiseBox* p) { return p->core; }

// Never waits for the task. A null promise reads as ready with a null value; a ready value is
// still the core's, so callers clone it before giving it away.
PromiseRead poll_promise(const PromiseBox* p) {
  PromiseRead r;
  if (p == nullptr) {
    r.ready = true;
    return r;
  }
  std::lock_guard guard(p->core->lock);
  switch (p->core->state) {
    case PromiseState::Pending: break;
    case PromiseState::Resolved:
      r.ready = true;
      r.value = p->core->value;
      break;
    case PromiseState::Failed:
      r.ready = true;
      r.failed = true;
      r.message = p->core->message;
      break;
  }
  return r;
}

TaggedVal* promise_read_to_value(const PromiseRead& r) {
  if (r.failed) return make_error_tagged(r.message);
  return kiv_transfer_clone(r.value);
}

// Never returns null: a failed start ends the process, so callers need no check. The guard spans
// the constructor because a new thread inherits the signal mask of the thread that creates it.
std::thread* spawn_thread_or_die(std::function<void()> body) {
  try {
    AsyncSignalsBlocked blocked;
    return new std::thread(std::move(body));
  } catch (const std::system_error& e) {
    write_stderr_line(std::string("failed to spawn thread: ") + e.what());
    // abort does not flush buffered output, so it is written out first.
    flush_own_buffers();
    std::abort();
  }
}

BoundaryResult run_task_code(void* code, void* env) {
  // The environment is the only argument passed, so task closures must take no others.
  return with_async_boundary([&] { return reinterpret_cast<TaskFn>(code)(env); });
}

}  // namespace kiv::rt

using namespace kiv::rt;

namespace {

// Waits for the core to settle; the value is borrowed from the core.
PromiseRead wait_settled(PromiseCore* core) {
  std::unique_lock guard(core->lock);
  // The predicate is tested before sleeping and after each wake-up, which covers a core that
  // settled earlier as well as spurious wake-ups.
  core->settled.wait(guard, [&] { return core->state != PromiseState::Pending; });
  PromiseRead r;
  r.ready = true;
  if (core->state == PromiseState::Failed) {
    r.failed = true;
    r.message = core->message;
  } else {
    r.value = core->value;
  }
  return r;
}

void join_and_free(std::thread* t) {
  if (t == nullptr) return;
  // Destroying a std::thread that is still joinable terminates the process, so the join must
  // precede the delete.
  if (t->joinable()) t->join();
  delete t;
}

}  // namespace

extern "C" {

// Takes over `v` without cloning it. The state is written without the lock because no other thread
// can know the core yet.
PromiseBox* kiv_make_promise(TaggedVal* v) {
  PromiseCore* core = promise_core_new(1);
  core->state = PromiseState::Resolved;
  core->value = v;
  return promise_box_new(core, nullptr);
}

PromiseBox* kiv_async_spawn(const Closure* c) {
  install_quiet_fault_hook();
  if (c == nullptr) return kiv_make_promise(nullptr);
  // An environment that cannot be copied to another thread is run right here, so the call returns
  // only when the task is done and the promise already settled.
  if (!env_is_transferable(c->env, c->env_desc)) return run_task_inline(c->code, c->env);
  // Copied on the calling thread before the new one starts, so the task never reads the caller's
  // environment.
  void* copy = transfer_clone_env(c->env, c->env_desc);
  PromiseCore* core = promise_core_new(2);
  TaskRun task{core, c->code, copy, env_copy_size(copy, c->env_desc), c->env_desc};
  std::thread* t = spawn_thread_or_die([task] { run_task_on_thread(task); });
  return promise_box_new(core, t);
}

PromiseBox* kiv_stream_promise(TaggedVal* stream) {
  install_quiet_fault_hook();
  if (stream == nullptr) return kiv_make_promise(nullptr);
  PromiseCore* core = promise_core_new(2);
  std::thread* t = spawn_thread_or_die([core, stream] {
    BoundaryResult result = with_async_boundary([&] {
      OwnedVal owned(stream);  // released on the way out, fault or not
      return kiv_stream_drain(owned.get());
    });
    promise_core_settle(core, std::move(result));
    promise_core_release(core);
  });
  return promise_box_new(core, t);
}

// A promise delivered as a value is awaited in turn (a loop, so chains of any
// length cost no stack); its box is left alone, since the outer promise still
// names it and a later await must reach it again.
TaggedVal* kiv_await_promise(PromiseBox* p) {
  while (p != nullptr) {
    // Taking the thread out of the box means it is joined and freed once; a second await finds
    // null and just reads the settled core.
    std::thread* t = std::exchange(p->thread, nullptr);
    PromiseCore* core = p->core;
    promise_core_retain(core);
    PromiseRead r = wait_settled(core);
    join_and_free(t);
    promise_core_release(core);
    if (r.failed) return make_error_tagged(r.message);
    // This is the core's own pointer, not a clone as in promise_read_to_value, so awaiting again
    // yields the same box.
    if (r.value == nullptr || r.value->tag != KIV_TAG_PROMISE) return r.value;
    p = payload_ptr<PromiseBox>(r.value);
  }
  return nullptr;
}

TaggedVal* kiv_box_promise(PromiseBox* p) {
  return p == nullptr ? nullptr : alloc_tagged(KIV_TAG_PROMISE, ptr_payload(p));
}

PromiseBox* kiv_unbox_promise(TaggedVal* v) {
  if (v == nullptr) return nullptr;
  if (v->tag == KIV_TAG_PROMISE) return payload_ptr<PromiseBox>(v);
  return reinterpret_cast<PromiseBox*>(v);
}

TaggedVal* kiv_box_handle(void* p) { return p == nullptr ? nullptr : alloc_tagged(KIV_TAG_HANDLE, ptr_payload(p)); }

void* kiv_unbox_handle(TaggedVal* v) {
  if (v == nullptr) return nullptr;
  if (v->tag == KIV_TAG_HANDLE) return payload_ptr<void>(v);
  return v;
}

}  // extern "C"
