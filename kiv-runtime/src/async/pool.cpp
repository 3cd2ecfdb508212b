// Thread pools: fixed worker threads taking tasks from one FIFO queue.
#include <deque>
#include <new>
#include <vector>

#include "async/promise.hpp"
#include "rt/alloc.hpp"
#include "rt/map.hpp"
#include "rt/process_lifetime.hpp"
#include "rt/record.hpp"

namespace kiv::rt {
namespace {

// Owns the environment copy and one core reference. It is copied plainly out of the queue, so
// exactly one worker may run and release it.
struct PoolTask {
  PromiseCore* core;
  void* code;
  void* env_copy;
  const EnvDesc* desc;
  std::uint64_t env_size;
};

// Lives as long as the process: no operation shuts a pool down.
struct PoolQueue {
  std::condition_variable wake;
  std::mutex lock;
  std::deque<PoolTask> tasks;
  bool shutdown = false;
};

void run_pool_task(const PoolTask& task) {
  BoundaryResult result = run_task_code(task.code, task.env_copy);
  release_env_copy(task.env_copy, task.desc, task.env_size);
  promise_core_settle(task.core, std::move(result));
  promise_core_release(task.core);
}

void pool_worker_loop(PoolQueue* queue) {
  install_quiet_fault_hook();
  for (;;) {
    PoolTask task;
    {
      std::unique_lock guard(queue->lock);
      queue->wake.wait(guard, [&] { return !queue->tasks.empty() || queue->shutdown; });
      // Woken with no tasks means shutdown; tasks still queued at that point are run before the
      // worker leaves.
      if (queue->tasks.empty()) return;
      task = queue->tasks.front();
      queue->tasks.pop_front();
    }
    // Run outside the lock, so other workers can take tasks and callers can queue more meanwhile.
    run_pool_task(task);
  }
}

}  // namespace
}  // namespace kiv::rt

struct KivThreadPool {
  std::int32_t size;
  kiv::rt::PoolQueue* queue;
  std::vector<std::thread*> threads;
};

using namespace kiv::rt;

extern "C" {

// A size of 0 or less still starts one worker, while the `size` field keeps the number asked for.
// Workers capture only the queue, not the pool.
KivThreadPool* kiv_thread_pool_new(std::int32_t size) {
  std::int32_t workers = size > 1 ? size : 1;
  auto* queue = new (mem_alloc(sizeof(PoolQueue), alignof(PoolQueue))) PoolQueue{};
  auto* pool = new (mem_alloc(sizeof(KivThreadPool), alignof(KivThreadPool))) KivThreadPool{size, queue, {}};
  pool->threads.reserve(static_cast<std::size_t>(workers));
  for (std::int32_t i = 0; i < workers; ++i)
    pool->threads.push_back(spawn_thread_or_die([queue] { pool_worker_loop(queue); }));
  hold_for_process(pool);
  return pool;
}

// Without a pool the closure goes to kiv_async_spawn, and an environment that cannot be copied
// runs on the calling thread, bypassing the queue.
PromiseBox* kiv_pool_async_one(KivThreadPool* pool, const Closure* c) {
  if (pool == nullptr || c == nullptr) return kiv_async_spawn(c);
  if (!env_is_transferable(c->env, c->env_desc))
    return kiv_make_promise(boundary_value_or_error(run_task_code(c->code, c->env)));
  void* copy = transfer_clone_env(c->env, c->env_desc);
  std::uint64_t size = copy != nullptr ? 8 + 8 * static_cast<std::uint64_t>(c->env_desc->n) : 0;
  // Both references exist before the task is queued, since a worker may finish and drop its own
  // before the box is made.
  PromiseCore* core = promise_core_new(2);
  {
    std::lock_guard guard(pool->queue->lock);
    pool->queue->tasks.push_back(PoolTask{core, c->code, copy, c->env_desc, size});
  }
  pool->queue->wake.notify_one();
  // No thread is recorded: workers outlive the task, and an await that joined one would never
  // return.
  return promise_box_new(core, nullptr);
}

}  // extern "C"
