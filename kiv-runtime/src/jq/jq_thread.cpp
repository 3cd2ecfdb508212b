// A single worker thread fed by a queue, started on first use.
#include "jq/jq_thread.hpp"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "rt/thread_signals.hpp"

namespace kiv::rt::jq {
namespace {

// Lives on the waiting caller's stack while the queue holds a bare pointer to it, so the caller
// must not return before done is set.
struct Job {
  const std::function<void()>* fn;
  bool done = false;
};

struct JqThread {
  std::mutex mu;
  std::condition_variable wake;
  std::condition_variable finished;
  std::deque<Job*> queue;

  void serve() {
    for (;;) {
      Job* job;
      {
        std::unique_lock<std::mutex> lock(mu);
        wake.wait(lock, [&] { return !queue.empty(); });
        job = queue.front();
        queue.pop_front();
      }
      (*job->fn)();
      {
        std::lock_guard<std::mutex> lock(mu);
        job->done = true;
      }
      // The job is not touched after the lock is dropped, since its caller may already have
      // returned. Callers share this condition variable, so all are woken and each rechecks its
      // own flag.
      finished.notify_all();
    }
  }
};

void start_with_signals_blocked(JqThread* t) {
  // A new thread inherits its creator's signal mask, so this guard has to exist before the thread
  // is constructed.
  AsyncSignalsBlocked blocked;
  std::thread([t] {
    pthread_setname_np(pthread_self(), "kiv-jq");
    t->serve();
  }).detach();
}

JqThread& jq_thread() {
  static JqThread* t = [] {
    auto* created = new JqThread();  // serves until the process ends
    start_with_signals_blocked(created);
    return created;
  }();
  return *t;
}

}  // namespace

void run_on_jq_thread(const std::function<void()>& fn) {
  JqThread& t = jq_thread();
  Job job{&fn};
  {
    std::lock_guard<std::mutex> lock(t.mu);
    t.queue.push_back(&job);
  }
  t.wake.notify_one();
  std::unique_lock<std::mutex> lock(t.mu);
  t.finished.wait(lock, [&] { return job.done; });
}

}  // namespace kiv::rt::jq
