/*
 * Tests a worker that runs a handler on its own thread and takes values from an inbox in order.
 * kiv_worker_message queues a value and expects nothing back, kiv_worker_request waits for the
 * handler's result, and kiv_worker_close ends the thread. Served turns C++ functions into the code
 * and environment pointers the worker calls. The worker points into Served, so each test closes
 * its worker before Served goes out of scope.
 */
#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "async_test_support.hpp"
#include "async/worker.hpp"

namespace kiv::rt::test {
namespace {

// A worker over a C++ handler: code(env, value).
struct Served {
  std::mutex lock;
  // Written by the worker thread under lock. A test may read it once a request has returned,
  // because the handler stored its text before that reply.
  std::vector<std::string> seen;
  std::atomic<int> closes{0};
  Callback1 handler;
  Callback1 on_close;
  KivWorker* worker;

  explicit Served(std::function<TaggedVal*(TaggedVal*)> fn, bool with_close = true)
      : handler(std::move(fn)), on_close([this](TaggedVal*) -> TaggedVal* {
          ++closes;
          return nullptr;
        }) {
    // Runs in the body, after both callbacks are built, as the new worker may use them from then
    // on. Without a close handler its code and closure are null, though the environment is still
    // passed.
    worker = kiv_worker_new(handler.code_ptr(), handler.env(), 1, with_close ? on_close.code_ptr() : nullptr,
                            on_close.env(), 1, handler.mutable_fn(), with_close ? on_close.mutable_fn() : nullptr);
  }
};

TaggedVal* record_and_echo(Served* s, TaggedVal* v) {
  // Rendered first, because v is afterwards either released or handed back to the worker.
  std::string text = show(v);
  {
    std::lock_guard g(s->lock);
    s->seen.push_back(text);
  }
  if (text == "boom") {
    kiv_tagged_release(v);  // the handler owns its argument, also when it faults
    fault("handler broke");
  }
  return v;
}

TEST(Worker, MessagesAndRequestsAreServedInOrder) {
  // The lambda needs the address of a Served that is still being built, so it goes through sp,
  // which is set before the first value is sent.
  Served* sp = nullptr;
  Served s([&](TaggedVal* v) { return record_and_echo(sp, v); });
  sp = &s;
  OwnedVal a(str("A")), b(str("B")), r(str("R"));
  kiv_worker_message(s.worker, a.get());
  kiv_worker_message(s.worker, b.get());
  OwnedVal reply(kiv_worker_request(s.worker, r.get()));
  EXPECT_EQ(show(reply.get()), "R");
  EXPECT_NE(reply.get(), r.get());
  EXPECT_EQ(s.seen, (std::vector<std::string>{"A", "B", "R"}));
  kiv_worker_close(s.worker);
  EXPECT_EQ(s.closes.load(), 1);
}

TEST(Worker, HandlerResultsNobodyTakesAreReleased) {
  KivString* kept = make_string("kept");
  Served s([&](TaggedVal* x) {
    kiv_tagged_release(x);
    // Adds the reference that the returned box will own. Three calls add three, and the count must
    // be back at 1 while reply is still alive, so the reply may not hold on to kept itself.
    ++kept->count;
    return kiv_box_str(kept);
  });
  OwnedVal m(str("m"));
  kiv_worker_message(s.worker, m.get());
  kiv_worker_message(s.worker, m.get());
  OwnedVal reply(kiv_worker_request(s.worker, m.get()));
  EXPECT_EQ(show(reply.get()), "kept");
  kiv_worker_close(s.worker);  // joins the thread, so its count changes are seen
  EXPECT_EQ(kept->count, 1u);
  kiv_string_release(kept);
}

TEST(Worker, FaultingHandlerRepliesWithAnErrorAndGoesOn) {
  Served* sp = nullptr;
  Served s([&](TaggedVal* v) { return record_and_echo(sp, v); });
  sp = &s;
  OwnedVal boom(str("boom")), next(str("next"));
  // A fault while serving a message has no caller to report to; the worker has to survive it to
  // answer the requests that follow.
  kiv_worker_message(s.worker, boom.get());
  OwnedVal e(kiv_worker_request(s.worker, boom.get()));
  EXPECT_EQ(error_message(e.get()), "handler broke");
  OwnedVal ok(kiv_worker_request(s.worker, next.get()));
  EXPECT_EQ(show(ok.get()), "next");
  kiv_worker_close(s.worker);
}

TEST(Worker, ClosedDeadAndNullWorkers) {
  OwnedVal v(i32(1));
  struct Case {
    const char* name;
    std::function<KivWorker*()> make;
    std::string expect;
  };
  Served closed([](TaggedVal* x) { return x; });
  Served dead([](TaggedVal* x) { return x; });
  kiv_worker_close(closed.worker);
  kiv_worker_close(dead.worker);
  dead.worker->closed.store(0);  // the thread is gone but the record still looks open
  const Case cases[] = {
      {"null worker", [] { return static_cast<KivWorker*>(nullptr); }, "worker is closed"},
      {"closed worker", [&] { return closed.worker; }, "worker is closed"},
      {"dead worker", [&] { return dead.worker; }, "worker is dead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kiv_worker_message(c.make(), v.get());
    OwnedVal e(kiv_worker_request(c.make(), v.get()));
    EXPECT_EQ(error_message(e.get()), c.expect);
  }
  // A second close must not run the close handler again, so the count stays at 1.
  kiv_worker_close(closed.worker);
  EXPECT_EQ(closed.closes.load(), 1);
}

TEST(Worker, RequestQueuedBehindCloseDiesBeforeReplying) {
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::promise<void> entered;
  Served s(
      [&](TaggedVal* x) {
        // A promise can be set only once. That holds here because the request queued behind the
        // close never reaches the handler.
        entered.set_value();
        opened.wait();
        return x;
      },
      false);
  OwnedVal v(i32(1));
  kiv_worker_message(s.worker, v.get());
  entered.get_future().wait();
  // Put straight into the inbox, since kiv_worker_close would wait for a thread that is held at
  // the gate.
  s.worker->inbox.send(WorkerMsg{MsgKind::Close, {}, OwnedVal()});
  std::future<TaggedVal*> reply = std::async(std::launch::async, [&] { return kiv_worker_request(s.worker, v.get()); });
  // Gives the request time to queue behind the close before the handler is let go.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  gate.set_value();
  OwnedVal e(reply.get());
  EXPECT_EQ(error_message(e.get()), "worker died before replying");
  kiv_worker_close(s.worker);
}

TEST(Worker, NullHandlerRepliesNullAndNoCloseHandlerIsFine) {
  KivWorker* w = kiv_worker_new(nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr);
  OwnedVal v(i32(3));
  EXPECT_EQ(kiv_worker_request(w, v.get()), nullptr);
  kiv_worker_close(w);
  kiv_worker_close(w);
}

TEST(Worker, ConcurrentRequestersEachGetTheirOwnReply) {
  constexpr int THREADS = 4;
  constexpr int REQUESTS = 1000;
  Served s([](TaggedVal* x) { return x; });
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < REQUESTS; ++i) {
        // Each text is unique, such as "2:17", so a reply delivered to the wrong requester would
        // differ.
        OwnedVal v(str(std::to_string(t) + ":" + std::to_string(i)));
        OwnedVal r(kiv_worker_request(s.worker, v.get()));
        ASSERT_EQ(show(r.get()), show(v.get()));
      }
    });
  }
  for (auto& t : threads) t.join();
  kiv_worker_close(s.worker);
}

}  // namespace
}  // namespace kiv::rt::test
