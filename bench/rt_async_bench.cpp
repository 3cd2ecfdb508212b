// Pool throughput and worker round-trips, beside std::async and a plain
// mutex-and-condition queue doing the same work.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "kiv/runtime.h"

namespace {

// Tasks per iteration. The item counts multiply by it, so the three batch benchmarks report
// comparable rates per task.
constexpr int BATCH = 1000;

TaggedVal* trivial_task(void*) { return nullptr; }
TaggedVal* echo(void*, TaggedVal* v) { return v; }

// The caller keeps this closure as a local variable, not as a heap object, so it carries the
// immortal count instead of an ordinary reference count.
Closure trivial_closure() {
  Closure c{};
  c.count = KIV_IMMORTAL_COUNT;
  c.code = reinterpret_cast<void*>(&trivial_task);
  return c;
}

void BM_PoolTrivialTasks(benchmark::State& state) {
  KivThreadPool* pool = kiv_thread_pool_new(4);
  Closure c = trivial_closure();
  std::vector<PromiseBox*> promises(BATCH);
  for (auto _ : state) {
    // The whole batch is submitted before the first await, so tasks can overlap and the figure is
    // throughput rather than latency.
    for (auto& p : promises) p = kiv_pool_async_one(pool, &c);
    for (auto* p : promises) benchmark::DoNotOptimize(kiv_await_promise(p));
  }
  state.SetItemsProcessed(state.iterations() * BATCH);
}
// The work happens on other threads, so wall time is used; the CPU time of the submitting thread
// would leave it out.
BENCHMARK(BM_PoolTrivialTasks)->UseRealTime();

void BM_StdAsyncTrivialTasks(benchmark::State& state) {
  std::vector<std::future<void*>> futures(BATCH);
  for (auto _ : state) {
    // The explicit async policy rules out deferred execution, which would run the lambda on this
    // thread inside get().
    for (auto& f : futures) f = std::async(std::launch::async, [] { return static_cast<void*>(nullptr); });
    for (auto& f : futures) benchmark::DoNotOptimize(f.get());
  }
  state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_StdAsyncTrivialTasks)->UseRealTime();

// The baseline: four threads on one deque under a mutex and a condition.
class PlainQueuePool {
 public:
  PlainQueuePool() {
    for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { run(); });
  }
  // Setting stop_ under the lock means a worker cannot miss it between testing the condition and
  // going to sleep. The joins then wait until the workers have emptied the queue.
  ~PlainQueuePool() {
    {
      std::lock_guard g(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void submit(std::function<void()> f) {
    {
      std::lock_guard g(lock_);
      tasks_.push_back(std::move(f));
    }
    // Notifying after the lock is released lets the woken worker take it without first waiting for
    // this thread.
    wake_.notify_one();
  }

 private:
  // Each worker takes one task under the lock but runs it outside, so up to four tasks run at once
  // and submit is not held up by them.
  void run() {
    for (;;) {
      std::function<void()> f;
      {
        std::unique_lock g(lock_);
        wake_.wait(g, [&] { return stop_ || !tasks_.empty(); });
        // The wait ends on a stop or a task, so an empty queue here means stop. If tasks remain
        // after a stop, the loop goes on and runs them first.
        if (tasks_.empty()) return;
        f = std::move(tasks_.front());
        tasks_.pop_front();
      }
      f();
    }
  }
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

void BM_PlainQueueTrivialTasks(benchmark::State& state) {
  PlainQueuePool pool;
  std::vector<std::promise<void*>> done(BATCH);
  for (auto _ : state) {
    std::vector<std::future<void*>> futures;
    futures.reserve(BATCH);
    for (auto& d : done) {
      // A promise hands out one future and takes one value, so each slot gets a new promise for
      // every iteration.
      d = std::promise<void*>();
      futures.push_back(d.get_future());
      pool.submit([&d] { d.set_value(nullptr); });
    }
    for (auto& f : futures) benchmark::DoNotOptimize(f.get());
  }
  state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_PlainQueueTrivialTasks)->UseRealTime();

void BM_WorkerRequestRoundTrip(benchmark::State& state) {
  KivWorker* w = kiv_worker_new(reinterpret_cast<void*>(&echo), nullptr, 1, nullptr, nullptr, 0, nullptr, nullptr);
  TaggedVal* v = kiv_box_int32(7);
  // The next request starts only after the previous call returns, so this measures one round trip
  // at a time, not throughput.
  for (auto _ : state) benchmark::DoNotOptimize(kiv_worker_request(w, v));
  kiv_worker_close(w);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorkerRequestRoundTrip)->UseRealTime();

void BM_StdAsyncRoundTrip(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std::async(std::launch::async, [] { return 7; }).get());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdAsyncRoundTrip)->UseRealTime();

// Only one task is in flight, so each iteration pays for a hand-over to a worker and for the
// wake-up of this thread when the reply arrives.
void BM_PlainQueueRoundTrip(benchmark::State& state) {
  PlainQueuePool pool;
  for (auto _ : state) {
    std::promise<int> reply;
    std::future<int> f = reply.get_future();
    pool.submit([&reply] { reply.set_value(7); });
    benchmark::DoNotOptimize(f.get());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainQueueRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
