// The server on loopback, driven by raw sockets and by curl.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "kiv/runtime.h"
#include "rt/fault.hpp"
#include "rt/map.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"
#include "net/server.hpp"

namespace {

using namespace kiv::rt;

// Returns a copy, and an empty string both for a missing key and for a value that isn't a string.
std::string text_at(const KivMap* m, std::string_view key) {
  const TaggedVal* slot = kiv_map_get_bytes(m, reinterpret_cast<const uint8_t*>(key.data()), key.size());
  if (slot == nullptr || slot->tag != KIV_TAG_STRING) return "";
  return std::string(string_view_of(payload_ptr<KivString>(slot)));
}

// The result is borrowed from m and stays valid only as long as m does; null means the key is
// missing or holds something else.
const KivMap* map_at(const KivMap* m, std::string_view key) {
  const TaggedVal* slot = kiv_map_get_bytes(m, reinterpret_cast<const uint8_t*>(key.data()), key.size());
  return slot != nullptr && slot->tag == KIV_TAG_MAP ? payload_ptr<KivMap>(slot) : nullptr;
}

// Echoes the request; "/fault" faults, "/users/:id" answers from the route
// matcher, "/split" tries to smuggle a header through a value.
TaggedVal* echo_handler(void* env, TaggedVal* request) {
  // Counted on connection threads and read by the test thread.
  static_cast<std::atomic<int>*>(env)->fetch_add(1);
  // The handler owns the request and releases it on return, so everything the reply needs is
  // copied out first.
  OwnedVal owned(request);
  const KivMap* req = payload_ptr<KivMap>(request);
  std::string path = text_at(req, "path");
  // Comes before the response maps are allocated, so a fault leaves none of them behind.
  if (path == "/fault") runtime_fault("handler failed");
  KivMap* headers = kiv_map_alloc_mixed(8, 0);
  KivMap* response = kiv_map_alloc_mixed(8, 0);
  std::string body;
  OwnedString pattern("/users/:id"), given(path);
  // Null when the path doesn't fit the pattern; for /users/42 the captures hold id = "42".
  OwnedVal captures(kiv_server_path_match(pattern.get(), given.get()));
  if (captures.get() != nullptr) {
    body = "user " + text_at(payload_ptr<KivMap>(captures.get()), "id");
  } else if (path == "/split") {
    // The line break would start a second header. RawRequests compares the whole reply for this
    // path and expects neither X-Split nor X-Injected in it.
    map_set_text(headers, "X-Split", "a\r\nX-Injected: yes");
  } else {
    // Puts every parsed part into one line, so comparing the body checks method, path, query and
    // body together: "POST /p ? [hello]".
    body = text_at(req, "method") + " " + path + " ?" + text_at(req, "query") + " [" + text_at(req, "body") + "]";
    const KivMap* in = map_at(req, "headers");
    map_set_text(headers, "X-Echo", in != nullptr ? text_at(in, "X-Echo") : "");
  }
  map_set_owned(response, "status", TaggedVal{KIV_TAG_INT32, {}, 200});
  // Hands the headers map over to the response, which the caller receives as a box it owns.
  map_set_owned(response, "headers", TaggedVal{KIV_TAG_MAP, {}, ptr_payload(headers)});
  map_set_text(response, "body", body);
  return alloc_tagged(KIV_TAG_MAP, ptr_payload(response));
}

// Serves exactly `connections` connections on 127.0.0.1 in a thread.
class LiveServer {
 public:
  explicit LiveServer(std::uint64_t connections, server::Limits limits = {}) {
    install_quiet_fault_hook();
    // Port 0 lets the system pick a free port, so tests can't collide; listener_port then reads
    // which one it was.
    server::Listener l = server::bind_listener("127.0.0.1", 0);
    EXPECT_GE(l.fd, 0);
    fd_ = l.fd;
    port_ = server::listener_port(fd_);
    // Starts last, once fd_ and port_ are set. The thread uses this object's members, so the
    // object must not go away before the join.
    thread_ = std::thread([this, connections, limits] {
      // The address of calls_ is the env pointer that echo_handler casts back, so the two types
      // must stay in step.
      server::accept_loop(fd_, server::Handler{reinterpret_cast<void*>(&echo_handler), &calls_, 1}, connections,
                          limits);
      done_ = true;
    });
  }
  // A test that made fewer connections than promised still ends: the shut
  // listener fails the remaining accepts at once.
  ~LiveServer() {
    // Gives the promised connections up to 20 seconds to finish before cutting the loop off.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done_ && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    // Closed only after the join; earlier, the loop could be left using a descriptor number that
    // had been given to something else.
    close(fd_);
  }
  std::uint16_t port() const { return port_; }
  int calls() const { return calls_.load(); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> calls_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The caller closes the descriptor. The 10-second timeouts on both directions make a stuck server
// fail a test instead of hanging it.
int connect_to(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

// Sends the bytes, optionally half-closes, and reads until the server closes.
std::string exchange(std::uint16_t port, const std::string& request, bool half_close) {
  int fd = connect_to(port);
  std::string_view rest(request);
  while (!rest.empty()) {
    // The server may answer and close before it has read everything, as with an oversized head.
    // MSG_NOSIGNAL turns that into an error return instead of a SIGPIPE, and the reply is still
    // read below.
    ssize_t n = send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Signals the end of the request while the reply can still come back on the same socket.
  if (half_close) shutdown(fd, SHUT_WR);
  std::string reply;
  char buf[4096];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return reply;
}

std::string reply_body(const std::string& reply) {
  std::size_t at = reply.find("\r\n\r\n");
  // The marker keeps a reply without a complete head apart from one with an empty body.
  return at == std::string::npos ? "<no head>" : reply.substr(at + 4);
}

const std::string BAD_REQUEST =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 11\r\nConnection: close\r\n\r\nBad Request";

TEST(ServerLive, RawRequests) {
  struct Case {
    const char* name;
    std::string request;
    bool half_close;
    std::string want_body;  // or the whole reply when it starts with "HTTP/"
  };
  // Has no blank line and exceeds HEAD_LIMIT, so the head can't be complete within the limit.
  const std::string big_head = "GET / HTTP/1.1\r\nX: " + std::string(server::HEAD_LIMIT + 10, 'a');
  // Content-Length says how much to wait for and doesn't trim: with length 2 and "abcdef" arriving
  // along with the head, all six bytes are the body. Header names match in any case, "+3" counts
  // as 3 and -1 asks for nothing more. The last row has to stay after the fault row, as it shows
  // that the server goes on serving.
  const Case cases[] = {
      {"get", "GET /a?b=1&c HTTP/1.1\r\nX-Echo:  hi  \r\n\r\n", false, "GET /a ?b=1&c []"},
      {"no version", "GET /a\r\n\r\n", false, "GET /a ? []"},
      {"post body", "POST /p HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", false, "POST /p ? [hello]"},
      {"body in pieces kept to length", "PUT /p HTTP/1.1\r\ncontent-LENGTH: +3\r\n\r\nabc", false, "PUT /p ? [abc]"},
      {"extra bytes in the same read", "POST /p HTTP/1.1\r\nContent-Length: 2\r\n\r\nabcdef", false,
       "POST /p ? [abcdef]"},
      {"no length reads no more", "POST /p HTTP/1.1\r\n\r\nxy", false, "POST /p ? [xy]"},
      {"negative length", "POST /p HTTP/1.1\r\nContent-Length: -1\r\n\r\n", false, "POST /p ? []"},
      {"peer stops early", "POST /p HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", true, "POST /p ? [abc]"},
      {"bare line feeds", "GET / HTTP/1.1\n\n", true, BAD_REQUEST},
      {"closed before head", "GET / HTTP/1.1\r\nHost: x\r\n", true, BAD_REQUEST},
      {"one token", "GET\r\n\r\n", false, BAD_REQUEST},
      {"invalid head", "GET /\xff HTTP/1.1\r\n\r\n", false, BAD_REQUEST},
      {"oversized head", big_head, true, BAD_REQUEST},
      {"oversized body", "POST / HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\nabc", false,
       "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 17\r\nConnection: close\r\n\r\nPayload Too Large"},
      {"route", "GET /users/42 HTTP/1.1\r\n\r\n", false, "user 42"},
      {"fault", "GET /fault HTTP/1.1\r\n\r\n", false,
       "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 21\r\nConnection: close\r\n\r\nInternal Server Error"},
      {"split refused", "GET /split HTTP/1.1\r\n\r\n", false,
       "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {"after a fault", "DELETE /z HTTP/1.1\r\n\r\n", false, "DELETE /z ? []"},
  };
  // One connection per row, which lets the accept loop end by itself before the destructor runs.
  LiveServer server(std::size(cases));
  for (const auto& c : cases) {
    std::string reply = exchange(server.port(), c.request, c.half_close);
    if (c.want_body.rfind("HTTP/", 0) == 0) EXPECT_EQ(reply, c.want_body) << c.name;
    else EXPECT_EQ(reply_body(reply), c.want_body) << c.name;
  }
}

// Pass false for then_close when another thread may still be using the descriptor.
std::string read_until_closed(int fd, bool then_close = true) {
  std::string reply;
  char buf[4096];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  if (then_close) close(fd);
  return reply;
}

// Discards the result on purpose; the cast with the negation quiets compilers that warn about an
// ignored return value.
void send_text(int fd, std::string_view text) { (void)!send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// Silent and dripping peers cost only their own connections: a real request
// is answered at once, and each slow one ends at its own time limit.
TEST(ServerLive, SlowPeersCostOnlyTheirOwnConnections) {
  using Clock = std::chrono::steady_clock;
  server::Limits limits;
  limits.head = std::chrono::milliseconds(800);
  limits.body = std::chrono::milliseconds(800);
  // Three idle peers, one slow body, one dripping peer and the real request make six.
  LiveServer server(6, limits);
  std::vector<int> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(connect_to(server.port()));
    // The blank line never comes, so the head stays open until its limit expires and the server
    // answers 400.
    send_text(idle.back(), "GET /idle HTTP/1.1\r\nHost:");
  }
  int slow_body = connect_to(server.port());
  // The head is complete and 2 of 10 body bytes arrive. When the body limit expires the handler
  // still runs, with "ab" as the body.
  send_text(slow_body, "POST /p HTTP/1.1\r\nContent-Length: 10\r\n\r\nab");
  int drip = connect_to(server.port());
  std::atomic<bool> stop_dripping{false};
  std::thread dripper([drip, &stop_dripping] {
    // 20 bytes at 100 ms apart take about 2 seconds. Each gap is far below the 800 ms limit, so
    // the limit has to cover the whole head and not the wait for one byte.
    for (char c : std::string("GET /drip HTTP/1.1\r\n")) {
      if (stop_dripping || send(drip, &c, 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  auto start = Clock::now();
  std::string reply = exchange(server.port(), "GET /real HTTP/1.1\r\n\r\n", false);
  EXPECT_EQ(reply_body(reply), "GET /real ? []");
  // 600 ms is less than the 800 ms limits, so a request that had to wait for a slow peer to time
  // out would fail here.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(600)) << "the real request waited for slow peers";

  for (int fd : idle) EXPECT_EQ(read_until_closed(fd), BAD_REQUEST);
  EXPECT_EQ(reply_body(read_until_closed(slow_body)), "POST /p ? [ab]");
  EXPECT_EQ(read_until_closed(drip, false), BAD_REQUEST);
  auto took = Clock::now() - start;
  // The dripper must be stopped and joined before the close, or it could send on a reused
  // descriptor. The checks above are EXPECTs, so the join is reached even when one of them fails.
  stop_dripping = true;
  dripper.join();
  close(drip);
  // Slightly under 800 ms because the slow connections were opened before start was taken.
  EXPECT_GE(took, std::chrono::milliseconds(700));
  EXPECT_LT(took, std::chrono::seconds(5));
}

// Runs through the shell, so args may contain quotes and redirections. The -i option puts the
// reply head into the output, where reply_body needs it; if curl can't run, the output is empty
// and the body reads "<no head>".
std::string run_curl(const std::string& args) {
  std::string out;
  FILE* p = popen(("curl -s -i --max-time 10 " + args).c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(ServerLive, DrivenByCurl) {
  struct Case {
    std::string args, want_body;
  };
  const Case cases[] = {
      {"-H 'X-Echo: from curl' 'http://127.0.0.1:PORT/q?x=1'", "GET /q ?x=1 []"},
      {"-X POST --data-binary 'a=1&b=2' http://127.0.0.1:PORT/form", "POST /form ? [a=1&b=2]"},
      {"-X PATCH --data-binary @- http://127.0.0.1:PORT/big < /dev/null", "PATCH /big ? []"},
      {"http://127.0.0.1:PORT/users/ada", "user ada"},
  };
  LiveServer server(std::size(cases));
  for (const auto& c : cases) {
    std::string args = c.args;
    // Replaces the first PORT only, so each row must contain it exactly once.
    args.replace(args.find("PORT"), 4, std::to_string(server.port()));
    std::string reply = run_curl(args);
    EXPECT_EQ(reply_body(reply), c.want_body) << c.args;
    EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos) << c.args;
  }
  // The handler counts a call before it builds the reply, so once curl has returned the count
  // already includes that request.
  EXPECT_EQ(server.calls(), static_cast<int>(std::size(cases)));
}

TEST(ServerLive, BindFailureIsAnErrorValue) {
  // Has to stay open until the second bind has failed, since it is what occupies the port.
  server::Listener first = server::bind_listener("127.0.0.1", 0);
  ASSERT_GE(first.fd, 0);
  std::int32_t port = server::listener_port(first.fd);
  server::Listener second = server::bind_listener("127.0.0.1", port);
  EXPECT_LT(second.fd, 0);
  ASSERT_NE(second.error, nullptr);
  std::string message = text_at(payload_ptr<KivMap>(second.error), "message");
  // Compares only the start of the message, leaving the system's error number open.
  EXPECT_EQ(message.rfind("failed to bind port " + std::to_string(port) + ": Address already in use (os error", 0), 0u)
      << message;
  EXPECT_TRUE(is_error_value(second.error));
  // The message was copied out by text_at, so the error value can go.
  kiv_tagged_release(second.error);
  close(first.fd);
}

}  // namespace
