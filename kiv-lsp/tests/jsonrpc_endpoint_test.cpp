/*
 * Drives an Endpoint from the client's side and checks its life cycle, error codes, limits,
 * cancellation and shutdown. Served runs serve() on a second thread while the test thread writes
 * requests and reads replies through an RpcPeer. Requests to "hold" stay open until the test
 * releases them, which lets a test decide what is in progress at a given moment. Apart from the
 * life cycle test, tests call initialize() before they expect requests to be served.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "kiv/lsp/jsonrpc/endpoint.hpp"
#include "rpc_peer.h"

namespace kiv::lsp::jsonrpc {
namespace {

using namespace std::chrono_literals;
using testing::RpcPeer;

// An endpoint serving on its own thread, with a handler that keeps its requests
// unanswered until the test releases them.
struct Served {
  // The order of these members matters. The endpoint is built on the peer's streams, so the peer
  // comes first and is destroyed last.
  RpcPeer peer;
  Endpoint endpoint;
  // Guards held and started, which the handler fills while the test thread reads them.
  std::mutex held_mutex;
  std::vector<Responder> held;
  std::vector<int> started;
  std::future<int> status;

  // The handlers are registered before the last line starts serving, so no request can arrive
  // ahead of them.
  explicit Served(Limits limits = {}) : endpoint(peer.server_in(), peer.server_out(), limits) {
    endpoint.on_request("initialize", SyncRequestHandler([](const Json&) {
                          return Json{{"capabilities", Json::object()}};
                        }));
    endpoint.on_request("echo", SyncRequestHandler([](const Json& p) { return p; }));
    endpoint.on_request("hold", RequestHandler([this](const Json& p, Responder r) {
                          std::lock_guard lock(held_mutex);
                          // Both vectors grow under one lock, so index i means the same request in
                          // each; release() depends on that.
                          started.push_back(p.value("n", 0));
                          held.push_back(std::move(r));
                        }));
    endpoint.on_request("fail", SyncRequestHandler([](const Json&) -> Json { throw std::runtime_error("boom"); }));
    endpoint.on_notification("ping", [this](const Json& p) { endpoint.notify("pong", p); });
    status = std::async(std::launch::async, [this] { return endpoint.serve(); });
  }
  ~Served() {
    // serve() has to see the end of its input, or the loop below might wait forever.
    peer.close_input();
    // Held requests may still start while draining; keep answering until serving ends.
    while (status.valid() && status.wait_for(5ms) != std::future_status::ready) release_all();
  }
  void initialize() {
    // Uses id 0, so tests number their own requests from 1.
    peer.request(0, "initialize");
    ASSERT_TRUE(peer.reply(0).contains("result"));
  }
  std::size_t started_count() {
    std::lock_guard lock(held_mutex);
    return started.size();
  }
  bool wait_started(std::size_t n) {
    // Gives up after 500 naps of 2 ms, about a second, so a request that never starts fails the
    // test instead of hanging it.
    for (int i = 0; i < 500; ++i) {
      if (started_count() >= n) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  void release(int n) {
    std::lock_guard lock(held_mutex);
    // Answers with n itself, so a reply shows which request it belongs to. The responder stays in
    // held, so release_all() will call it again at the end.
    for (std::size_t i = 0; i < started.size(); ++i)
      if (started[i] == n) held[i].result(n);
  }
  void release_all() {
    std::lock_guard lock(held_mutex);
    for (auto& r : held) r.result(nullptr);
  }
};

// 0 stands for a reply without an error, as in the tables that use it.
int error_code(const Json& reply) { return reply.contains("error") ? reply["error"]["code"].get<int>() : 0; }

TEST(Endpoint, LifeCycleCodes) {
  Served s;
  struct Step {
    const char* method;
    int expected_code;  // 0: a result
  };
  // The steps share one connection and their order is the test: "echo" is refused before
  // initialize, works after it and is refused again after shutdown.
  std::vector<Step> steps = {
      {"echo", server_not_initialized},
      {"initialize", 0},
      {"initialize", invalid_request},
      {"echo", 0},
      {"no/such", method_not_found},
      {"fail", internal_error},
      {"shutdown", 0},
      {"echo", invalid_request},
  };
  int id = 1;
  for (auto& step : steps) {
    s.peer.request(id, step.method);
    Json r = s.peer.reply(id);
    EXPECT_EQ(error_code(r), step.expected_code) << step.method << " " << r.dump();
    ++id;
  }
  // Eight steps leave id at 9, so id - 2 is 7, the shutdown request.
  EXPECT_EQ(s.peer.reply(id - 2, 100ms)["timeout"], true) << "no second answer for shutdown";
}

TEST(Endpoint, ShutdownAnswersNull) {
  Served s;
  s.initialize();
  s.peer.request(1, "shutdown");
  Json r = s.peer.reply(1);
  // Needed before the next line: operator[] on a non-const Json inserts null for a missing key, so
  // a reply without a result would pass.
  ASSERT_TRUE(r.contains("result"));
  EXPECT_TRUE(r["result"].is_null());
}

TEST(Endpoint, NotificationsBeforeInitializeAndUnknownOnesAreDropped) {
  Served s;
  s.peer.notify("ping", {{"early", true}});
  s.initialize();
  s.peer.notify("no/such/notification");
  s.peer.notify("ping", {{"late", true}});
  // The late pong must be the next message, which shows without a timed wait that the early ping
  // got no answer.
  auto m = s.peer.read();
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)["method"], "pong");
  EXPECT_EQ((*m)["params"], (Json{{"late", true}}));
}

TEST(Endpoint, UndecodableMessagesGetNullIdAndServingGoesOn) {
  Served s;
  s.initialize();
  struct Case {
    std::string wire;
    int code;
  };
  // The first three cannot be decoded at all, while the last two are valid JSON of the wrong
  // shape. The second does contain an id of 1, but its body fails to parse, so its reply carries
  // null as well.
  std::vector<Case> cases = {
      {encode_frame("{not json"), parse_error},
      {encode_frame("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"x\",\"params\":{\"a\":\"\xFF\"}}"), parse_error},
      {"Content-Type: x\r\n\r\n", parse_error},
      {encode_frame("[1,2]"), invalid_request},
      {encode_frame("{\"jsonrpc\":\"2.0\",\"id\":{\"x\":1},\"method\":\"echo\"}"), invalid_request},
  };
  for (auto& c : cases) {
    s.peer.send_raw(c.wire);
    auto m = s.peer.read();
    ASSERT_TRUE(m) << c.wire;
    EXPECT_TRUE((*m)["id"].is_null()) << c.wire;
    EXPECT_EQ(error_code(*m), c.code) << c.wire;
  }
  s.peer.request(7, "echo", {{"still", "here"}});
  EXPECT_EQ(s.peer.reply(7)["result"], (Json{{"still", "here"}}));
}

TEST(Endpoint, MultiByteTextRoundTrips) {
  Served s;
  s.initialize();
  Json params = {{"text", "caf\xC3\xA9 \xF0\x9F\x98\x80"}};
  // Header and body split across writes, with the body cut inside a character.
  std::string wire = encode_frame(Json{{"jsonrpc", "2.0"}, {"id", 3}, {"method", "echo"}, {"params", params}}.dump());
  s.peer.send_raw(wire.substr(0, 7));
  std::this_thread::sleep_for(5ms);
  s.peer.send_raw(wire.substr(7, wire.size() - 9 - 7));
  std::this_thread::sleep_for(5ms);
  // The wire ends in the four bytes of the emoji, a quote and two braces, seven bytes in all. The
  // ninth from the end is therefore \xA9, the second half of the é.
  s.peer.send_raw(wire.substr(wire.size() - 9));
  EXPECT_EQ(s.peer.reply(3)["result"], params);
}

TEST(Endpoint, AtMostFourInProgressAndRepliesInCompletionOrder) {
  Served s;
  s.initialize();
  for (int n = 1; n <= 5; ++n) s.peer.request(n, "hold", {{"n", n}});
  ASSERT_TRUE(s.wait_started(4));
  // A fifth start could only show up with time, so the test waits before counting.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(s.started_count(), 4u) << "the fifth started while four were in progress";
  s.release(3);
  ASSERT_TRUE(s.wait_started(5));
  s.release(5);
  s.release(1);
  std::vector<int> order;
  // Requests 2 and 4 are still held, so exactly these three replies can arrive; the destructor
  // answers the other two.
  for (int i = 0; i < 3; ++i) order.push_back(s.peer.read().value()["id"].get<int>());
  EXPECT_EQ(order, (std::vector<int>{3, 5, 1}));
}

TEST(Endpoint, CancelAnswersAQueuedRequest) {
  // One request in progress at a time, so the second is surely still queued
  // when its cancellation arrives.
  Served s(Limits{1, 100});
  s.initialize();
  s.peer.request(1, "hold", {{"n", 1}});
  ASSERT_TRUE(s.wait_started(1));
  // "echo" would answer at once if it ran, so an error reply shows that it was taken out of the
  // queue unstarted.
  s.peer.request(2, "echo");
  s.peer.notify("$/cancelRequest", {{"id", 2}});
  Json cancelled = s.peer.reply(2);
  EXPECT_EQ(error_code(cancelled), request_cancelled);
  // A request already started is not cancelled.
  s.peer.notify("$/cancelRequest", {{"id", 1}});
  s.release(1);
  EXPECT_EQ(s.peer.reply(1)["result"], 1);
  EXPECT_EQ(s.peer.reply(2, 100ms)["timeout"], true) << "a cancelled request was answered twice";
}

TEST(Endpoint, FullQueueStopsReadingInput) {
  // One in progress and one waiting: a third request leaves the reader blocked, so
  // the cancellation behind it is only read after the queued request has started.
  Served s(Limits{1, 1});
  s.initialize();
  s.peer.request(1, "hold", {{"n", 1}});
  ASSERT_TRUE(s.wait_started(1));
  s.peer.request(2, "hold", {{"n", 2}});
  s.peer.request(3, "hold", {{"n", 3}});
  s.peer.notify("$/cancelRequest", {{"id", 2}});
  // Gives the reader time to take in as much as it will before a place is freed.
  std::this_thread::sleep_for(50ms);
  s.release(1);
  EXPECT_EQ(s.peer.reply(1)["result"], 1);
  ASSERT_TRUE(s.wait_started(2));
  s.release(2);
  EXPECT_EQ(s.peer.reply(2)["result"], 2) << "the cancellation was read while the queue was full";
}

TEST(Endpoint, EndOfInputDrainsThenStatusZero) {
  Served s;
  s.initialize();
  s.peer.request(1, "hold", {{"n", 1}});
  // These can finish while request 1 is held, so the replies come in no fixed order and are sorted
  // before the comparison.
  for (int n = 2; n <= 6; ++n) s.peer.request(n, "echo", {{"n", n}});
  ASSERT_TRUE(s.wait_started(1));
  s.peer.close_input();
  // Releases request 1 only after the input has closed, so its reply has to be written while the
  // endpoint drains.
  std::thread late([&] {
    std::this_thread::sleep_for(30ms);
    s.release(1);
  });
  std::vector<int> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(s.peer.read().value()["id"].get<int>());
  late.join();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  // The time limit turns a serve() that never returns into a failure.
  ASSERT_EQ(s.status.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(s.status.get(), 0);
}

TEST(Endpoint, NothingIsAnsweredAfterExit) {
  struct Case {
    const char* name;
    bool shutdown_first;
  };
  for (auto c : {Case{"after shutdown", true}, Case{"without shutdown", false}}) {
    Served s;
    s.initialize();
    if (c.shutdown_first) {
      s.peer.request(1, "shutdown");
      // Takes the shutdown reply off the stream, so that the read below sees only what follows
      // "exit".
      s.peer.reply(1);
    }
    s.peer.notify("exit");
    s.peer.request(2, "echo");
    s.peer.notify("ping");
    EXPECT_FALSE(s.peer.read(100ms)) << c.name;
    // Serving ends although the input is still open.
    ASSERT_EQ(s.status.wait_for(5s), std::future_status::ready) << c.name;
    EXPECT_EQ(s.status.get(), 0) << c.name;
  }
}

}  // namespace
}  // namespace kiv::lsp::jsonrpc
