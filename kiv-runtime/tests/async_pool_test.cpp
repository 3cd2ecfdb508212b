/*
 * Checks how tasks submitted to a thread pool are scheduled and how their results come back. Each
 * test wraps a lambda in a Task whose last argument says whether it may run on another thread,
 * submits it with kiv_pool_async_one, and awaits the promise it gets. Tasks are declared outside
 * the submitting calls so that the closures outlive the work, and state shared between threads is
 * atomic, locked, or read after an await.
 */
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "async_test_support.hpp"

namespace kiv::rt::test {
namespace {

TEST(ThreadPool, OneThreadRunsTasksInSubmissionOrder) {
  // Sizes of 0 and below must behave like a pool of one thread.
  for (int32_t size : {1, 0, -3}) {
    SCOPED_TRACE(size);
    KivThreadPool* pool = kiv_thread_pool_new(size);
    std::mutex lock;
    std::vector<std::string> order;
    std::atomic<int> running{0};
    std::vector<std::unique_ptr<Task>> tasks;
    for (std::string name : {"A", "B", "C"}) {
      tasks.push_back(std::make_unique<Task>(
          [&, name] {
            // The counter must be 0 on entry, or another task is still inside its body. The short
            // sleep widens the window in which an overlap would show.
            EXPECT_EQ(running.fetch_add(1), 0) << "tasks overlapped";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            {
              std::lock_guard g(lock);
              order.push_back(name);
            }
            running.fetch_sub(1);
            return str(name);
          },
          true));
    }
    // The three tasks are submitted before the first await, so they really queue up behind one
    // another instead of running one at a time because the caller waits.
    std::vector<PromiseBox*> promises;
    for (auto& t : tasks) promises.push_back(kiv_pool_async_one(pool, t->fn()));
    std::vector<std::string> results;
    for (PromiseBox* p : promises) results.push_back(show(kiv_await_promise(p)));
    EXPECT_EQ(results, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(order, results);
  }
}

// With a single thread, the second task can finish only if that thread survives the fault of the
// first.
TEST(ThreadPool, FaultFailsOnlyItsOwnPromise) {
  KivThreadPool* pool = kiv_thread_pool_new(1);
  Task bad([]() -> TaggedVal* { fault("pool task broke"); }, true);
  Task good([] { return i32(11); }, true);
  PromiseBox* failed = kiv_pool_async_one(pool, bad.fn());
  PromiseBox* after = kiv_pool_async_one(pool, good.fn());
  OwnedVal e(kiv_await_promise(failed));
  EXPECT_EQ(error_message(e.get()), "pool task broke");
  EXPECT_EQ(show(kiv_await_promise(after)), "11");
}

TEST(ThreadPool, WhereTasksRun) {
  KivThreadPool* pool = kiv_thread_pool_new(2);
  struct Case {
    const char* name;
    KivThreadPool* pool;
    bool on_thread;
    bool faults;
    std::string expect;
  };
  const Case cases[] = {
      {"pool thread", pool, true, false, "ran"},
      {"no pool: own thread", nullptr, true, false, "ran"},
      {"inline when the environment cannot move", pool, false, false, "ran"},
      {"inline fault becomes an error value", pool, false, true, "!inline broke"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread::id ran_on;
    Task task(
        [&]() -> TaggedVal* {
          ran_on = std::this_thread::get_id();
          if (c.faults) fault("inline broke");
          return str("ran");
        },
        c.on_thread);
    PromiseBox* p = kiv_pool_async_one(c.pool, task.fn());
    // An inline task must have finished before the submitting call returns. For a threaded one
    // ran_on may not be read yet, as the task could be writing it; that check waits until after
    // the await.
    if (!c.on_thread) {
      EXPECT_EQ(ran_on, std::this_thread::get_id());
    }
    TaggedVal* v = kiv_await_promise(p);
    // A leading "!" in the expected text means an error value with that message.
    EXPECT_EQ(c.expect[0] == '!' ? "!" + error_message(v) : show(v), c.expect);
    EXPECT_EQ(c.on_thread, ran_on != std::this_thread::get_id());
  }
  EXPECT_EQ(kiv_await_promise(kiv_pool_async_one(pool, nullptr)), nullptr);
}

TEST(ThreadPool, AwaitWaitsOnlyForItsTask) {
  KivThreadPool* pool = kiv_thread_pool_new(2);
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  Task slow(
      [&] {
        opened.wait();
        return i32(1);
      },
      true);
  Task quick([] { return i32(2); }, true);
  PromiseBox* blocked = kiv_pool_async_one(pool, slow.fn());
  // The slow task holds one of the two threads until the gate opens, and the gate opens only after
  // this await. If awaiting waited for the whole pool, the test would hang here.
  EXPECT_EQ(show(kiv_await_promise(kiv_pool_async_one(pool, quick.fn()))), "2");
  gate.set_value();
  EXPECT_EQ(show(kiv_await_promise(blocked)), "1");
}

TEST(ThreadPool, ManyTasksOnFourThreads) {
  constexpr int TASKS = 10000;
  KivThreadPool* pool = kiv_thread_pool_new(4);
  std::atomic<int> next{0};
  std::mutex lock;
  std::set<std::thread::id> threads;
  Task task(
      [&] {
        {
          std::lock_guard g(lock);
          threads.insert(std::this_thread::get_id());
        }
        return kiv_box_int32(next.fetch_add(1));
      },
      true);
  std::vector<PromiseBox*> promises;
  promises.reserve(TASKS);
  // One closure is submitted over and over, and each run takes the next number. As many distinct
  // numbers as tasks means that no promise got another run's result.
  for (int i = 0; i < TASKS; ++i) promises.push_back(kiv_pool_async_one(pool, task.fn()));
  std::set<int32_t> seen;
  for (PromiseBox* p : promises) {
    TaggedVal* v = kiv_await_promise(p);
    seen.insert(kiv_unbox_int32(v));
    kiv_tagged_release(v);
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(TASKS));
  // This is an upper bound only, since a pool thread may happen to get no task.
  EXPECT_LE(threads.size(), 4u);
}

}  // namespace
}  // namespace kiv::rt::test
