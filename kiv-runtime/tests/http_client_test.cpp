/*
 * Tests the HTTP client's fetch calls from both ends: what a local server receives and what the
 * program gets back. The HttpClient fixture forks a Python echo server once, learns its port
 * through a pipe and skips its tests if no port arrives. Small helpers build option maps, and take
 * turns a returned value into a plain Response and releases it. The failure tests do without that
 * server; several use a listener that never answers, which also shows whether a refused request
 * opened a connection.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "net/http_client.hpp"
#include "kiv/runtime.h"
#include "rt/map.hpp"
#include "rt/record.hpp"
#include "rt/string.hpp"

namespace {

using kiv::rt::OwnedString;

// The echo server of tests/data/http, started once for the suite.
class HttpClient : public testing::Test {
 protected:
  // Starts the server with its stdin and stdout on pipes and reads the port from its first output
  // line. A failure on the way leaves port_ at 0, which SetUp turns into skipped tests.
  static void SetUpTestSuite() {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      // The child must not keep the write end of its own stdin, or it would never see end of file
      // when the parent closes its copy.
      close(to_child[1]);
      close(from_child[0]);
      std::string script = std::string(KIV_TEST_DATA_DIR) + "/http/echo_server.py";
      execlp("python3", "python3", script.c_str(), static_cast<char*>(nullptr));
      // Reached only if exec failed. It closes the child's pipe ends without running the exit
      // handlers inherited from the test process.
      _exit(127);
    }
    close(to_child[0]);
    // With this write end still open in the parent, the read below would block forever if the
    // child ended without printing a port.
    close(from_child[1]);
    stdin_fd_ = to_child[1];
    stdout_fd_ = from_child[0];  // kept open until teardown: the server may still write
    std::string line;
    char c = 0;
    while (line.size() < 16 && read(stdout_fd_, &c, 1) == 1 && c != '\n') line += c;
    // The port counts only if a newline ended the line: "43121" and a newline give 43121. At end
    // of file c keeps the last character read, or 0 if there was none, and port_ stays 0.
    if (c == '\n') port_ = std::atoi(line.c_str());
  }
  static void TearDownTestSuite() {
    // No signal is sent, so the wait below relies on the server ending by itself once its pipes
    // are closed. The order matters: waiting first would leave its stdin open.
    if (stdin_fd_ >= 0) close(stdin_fd_);
    if (stdout_fd_ >= 0) close(stdout_fd_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  void SetUp() override {
    if (port_ == 0) GTEST_SKIP() << "python3 is not available for the local server";
  }
  static std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  static inline pid_t pid_ = -1;
  static inline int stdin_fd_ = -1;
  static inline int stdout_fd_ = -1;
  static inline int port_ = 0;
};

// The returned slot belongs to the map inside v, so it must not be used after v is released.
const TaggedVal* field(const TaggedVal* v, const char* key) {
  return kiv_map_get_bytes(static_cast<const KivMap*>(kiv_unbox_ptr(v)), reinterpret_cast<const uint8_t*>(key),
                           std::strlen(key));
}

std::string text(const TaggedVal* slot) {
  EXPECT_EQ(slot->tag, KIV_TAG_STRING);
  return std::string(kiv::rt::string_view_of(reinterpret_cast<const KivString*>(slot->payload)));
}

// The defaults are values no expected response has: status stays -1 when the call gave an error,
// and a header count of 99 cannot pass for the expected 0.
struct Response {
  int status = -1;
  std::string body;
  uint32_t header_count = 99;
  std::string error;
};

// Consumes v. The texts are copied into the Response before the release, so the result stays
// usable afterwards.
Response take(TaggedVal* v) {
  Response r;
  if (kiv::rt::is_error_value(v)) {
    r.error = text(field(v, "message"));
  } else {
    r.status = static_cast<int32_t>(field(v, "status")->payload);
    r.body = text(field(v, "body"));
    const TaggedVal* headers = field(v, "headers");
    EXPECT_EQ(headers->tag, KIV_TAG_MAP);
    r.header_count = reinterpret_cast<const KivMap*>(headers->payload)->len;
  }
  kiv_tagged_release(v);
  return r;
}

// Builds a boxed map that takes over the references in the slots. Callers release the returned box
// and not the strings or maps they put in.
TaggedVal* options(std::initializer_list<std::pair<const char*, TaggedVal>> entries) {
  KivMap* m = kiv_map_alloc_mixed(8, 0);
  for (const auto& [key, slot] : entries) kiv::rt::map_set_owned(m, key, slot);
  return kiv_box_map(m);
}

// The slot carries the one reference from make_string; it has to go into a map that will release
// it.
TaggedVal str_slot(const char* s) {
  TaggedVal v{};
  v.tag = KIV_TAG_STRING;
  v.payload = reinterpret_cast<uint64_t>(kiv::rt::make_string(s));
  return v;
}

// Method names are sent in upper case, and one that is not a String falls back to GET. A body does
// not change the method: the case with only a body stays GET. An empty body still sends a length,
// which sets it apart from no body.
TEST_F(HttpClient, MethodsAndBodiesFromOptions) {
  TaggedVal five{};
  five.tag = KIV_TAG_INT32;
  five.payload = 5;
  const struct {
    TaggedVal* opts;
    const char* method;
    const char* body;
    bool has_length;
  } cases[] = {
      {options({{"method", str_slot("post")}, {"body", str_slot("{}")}}), "POST", "{}", true},
      {options({{"method", five}}), "GET", "", false},
      {nullptr, "GET", "", false},
      {options({{"body", str_slot("")}}), "GET", "", true},
      {options({{"method", str_slot("delete")}}), "DELETE", "", false},
      {options({{"method", str_slot("put")}, {"body", str_slot("x=1")}}), "PUT", "x=1", true},
  };
  OwnedString u(url("/echo"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    Response r = take(kiv_http_fetch_with(u.get(), c.opts));
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.status, 200);
    // The headers entry is a map even when nothing is put in it; take checks its tag and the count
    // here is 0.
    EXPECT_EQ(r.header_count, 0u);
    EXPECT_NE(r.body.find(std::string("\"method\": \"") + c.method + "\""), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(std::string("\"body\": \"") + c.body + "\""), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(c.has_length ? "\"has_length\": true" : "\"has_length\": false"), std::string::npos);
    EXPECT_NE(r.body.find("\"content_type\": null"), std::string::npos) << "no form content type is added";
    kiv_tagged_release(c.opts);
  }
}

// A 4xx or 5xx answer is a normal response with status and body, not an error value.
TEST_F(HttpClient, ErrorStatusesAreResponses) {
  OwnedString u(url("/status/404"));
  Response r = take(kiv_http_fetch(u.get()));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "missing");
  EXPECT_EQ(r.header_count, 0u);
  OwnedString u500(url("/status/500"));
  EXPECT_EQ(take(kiv_http_fetch(u500.get())).status, 500);
}

TEST_F(HttpClient, FollowsRedirectsAndBlanksBinaryBodies) {
  OwnedString redirect(url("/redirect"));
  Response r = take(kiv_http_fetch(redirect.get()));
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("\"path\": \"/landed\""), std::string::npos) << r.body;
  OwnedString binary(url("/binary"));
  Response b = take(kiv_http_fetch(binary.get()));
  EXPECT_EQ(b.status, 200);
  // The status survives although the body is given as an empty string.
  EXPECT_EQ(b.body, "");
}

// A named descriptor {method: String at 24, body: String at 32}, laid out
// byte by byte as compiled code lays it out.
const NamedDesc* method_body_desc() {
  // Static, so the returned pointer stays valid, and made of 64-bit words, so the descriptor is
  // 8-byte aligned. Repeated calls write the same bytes again.
  static uint64_t words[16] = {};
  auto* bytes = reinterpret_cast<uint8_t*>(words);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(bytes + at, &v, 4); };
  // The field count comes first, and the entries start at byte 8. Each entry has the offset at 0,
  // the field kind at 4, the name length at 16 and the name itself from 18; bytes 8 to 15 stay
  // zero.
  put32(0, 2);
  size_t at = 8;
  for (auto [name, offset] : {std::pair<const char*, uint32_t>{"method", 24}, {"body", 32}}) {
    uint16_t len = static_cast<uint16_t>(std::strlen(name));
    put32(at, offset);
    put32(at + 4, KIV_FIELD_STRING);
    std::memcpy(bytes + at + 16, &len, 2);
    std::memcpy(bytes + at + 18, name, len);
    // Rounds the entry size up to a multiple of 8: "method" takes 18 + 6 = 24 bytes, so the second
    // entry starts at 32, and "body" takes 22, rounded to 24, which ends at 56 of the 128 bytes.
    at += (18u + len + 7u) & ~7u;
  }
  return reinterpret_cast<const NamedDesc*>(words);
}

TEST_F(HttpClient, RecordOptionsReadLikeMaps) {
  const NamedDesc* named = method_body_desc();
  TaggedVal* map_opts = options({{"method", str_slot("patch")}, {"body", str_slot("r")}});
  SealedRecord* record = kiv::rt::alloc_sealed_struct_from_map(static_cast<const KivMap*>(kiv_unbox_ptr(map_opts)),
                                                               named, kiv::rt::build_heap_desc_from_named_desc(named));
  TaggedVal* record_opts = kiv_box_record(record);
  // The box holds its own reference, so the record lives on until record_opts is released.
  kiv::rt::record_release(record);
  OwnedString u(url("/echo"));
  Response r = take(kiv_http_fetch_with(u.get(), record_opts));
  EXPECT_NE(r.body.find("\"method\": \"PATCH\""), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("\"body\": \"r\""), std::string::npos) << r.body;
  kiv_tagged_release(record_opts);
  kiv_tagged_release(map_opts);
}

// Moves a map out of its box: only the box is freed, and the map's reference travels in the
// returned slot to the options map that receives it.
TaggedVal map_slot(std::initializer_list<std::pair<const char*, TaggedVal>> entries) {
  TaggedVal* boxed = options(entries);
  TaggedVal slot = *boxed;
  kiv_tagged_free_box(boxed);
  return slot;
}

TEST_F(HttpClient, HeadersFromOptionsAreSent) {
  OwnedString u(url("/echo"));
  // The values cover an inner space and tab, a header that the client also has a default for, and
  // an empty value, which must be sent and not dropped.
  TaggedVal* opts = options(
      {{"headers",
        map_slot({{"X-Trace", str_slot("a b\tc")}, {"Accept", str_slot("text/plain")}, {"X-Empty", str_slot("")}})}});
  Response r = take(kiv_http_fetch_with(u.get(), opts));
  kiv_tagged_release(opts);
  ASSERT_EQ(r.error, "");
  // The server lists headers as JSON pairs, so the tab comes back as a backslash and a "t".
  for (const char* pair : {"[\"X-Trace\", \"a b\\tc\"]", "[\"Accept\", \"text/plain\"]", "[\"X-Empty\", \"\"]"})
    EXPECT_NE(r.body.find(pair), std::string::npos) << pair << " in " << r.body;
  EXPECT_EQ(r.body.find("\"Accept\", \"*/*\""), std::string::npos) << "the option replaces the default";

  // A content type of the program's own is sent once, in place of none.
  opts = options({{"method", str_slot("post")},
                  {"body", str_slot("{}")},
                  {"headers", map_slot({{"content-type", str_slot("application/json")}})}});
  r = take(kiv_http_fetch_with(u.get(), opts));
  kiv_tagged_release(opts);
  EXPECT_NE(r.body.find("\"content_type\": \"application/json\""), std::string::npos) << r.body;
  // The search text leaves out the start of the name, so it matches Content-Type and content-type
  // alike. Equal first and last positions mean there is no second header, and the check above has
  // shown that the value arrived.
  size_t first = r.body.find("ype\", \"");
  EXPECT_EQ(first, r.body.rfind("ype\", \"")) << "one Content-Type header only: " << r.body;
}

// The option's credentials go to the host they were meant for, and to no
// other host a redirect leads to; other header lines follow the redirect.
TEST_F(HttpClient, RedirectsToAnotherHostDropTheOptionsCredentials) {
  // Both targets reach the same server and port. Only the host text differs, which is enough to
  // make the first one another host.
  const std::string port = std::to_string(port_);
  const struct {
    std::string target;
    bool credentials_sent;
  } cases[] = {{"http://localhost:" + port + "/echo", false}, {"http://127.0.0.1:" + port + "/echo", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    OwnedString u(url("/elsewhere?to=" + c.target));
    TaggedVal* opts = options({{"headers", map_slot({{"Authorization", str_slot("Bearer secret")},
                                                     {"Cookie", str_slot("session=s1")},
                                                     {"X-Trace", str_slot("kept")}})}});
    Response r = take(kiv_http_fetch_with(u.get(), opts));
    // Released before the ASSERT, whose early return would otherwise leak the options.
    kiv_tagged_release(opts);
    ASSERT_EQ(r.status, 200) << r.error;
    EXPECT_NE(r.body.find("\"path\": \"/echo\""), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("[\"X-Trace\", \"kept\"]"), std::string::npos) << r.body;
    // Compares presence with the expected flag, so one line checks that the credentials are
    // dropped in the first case and kept in the second.
    EXPECT_EQ(r.body.find("Bearer secret") != std::string::npos, c.credentials_sent) << r.body;
    EXPECT_EQ(r.body.find("session=s1") != std::string::npos, c.credentials_sent) << r.body;
  }
}

}  // namespace

// Failures without a response need no server.
TEST(HttpClientFailures, NoResponseGivesTheClientsText) {
  EXPECT_EQ(take(kiv_http_fetch(nullptr)).error, "invalid URL");
  OwnedString bad_utf8("http://\xff/");
  EXPECT_EQ(take(kiv_http_fetch_with(bad_utf8.get(), nullptr)).error, "invalid URL");

  // A port nobody listens on: bind one, close it, connect to it.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The zeroed port lets the system choose a free one, and getsockname reads it back. After the
  // close nothing listens there, so the connection is refused.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  OwnedString refused("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
  Response r = take(kiv_http_fetch(refused.get()));
  EXPECT_EQ(r.status, -1);
  EXPECT_FALSE(r.error.empty());

  // Other schemes and text that is no URL must fail without a status; the wording of the error is
  // left open.
  for (const char* other : {"ftp://127.0.0.1/x", "file:///etc/passwd", "not a url"}) {
    OwnedString u(other);
    Response o = take(kiv_http_fetch(u.get()));
    EXPECT_EQ(o.status, -1) << other;
    EXPECT_FALSE(o.error.empty()) << other;
  }
}

namespace {

// A loopback listener that never accepts: the system completes connections
// into its backlog, and nobody ever answers.
struct SilentListener {
  // Non-blocking, so that accept in was_contacted returns at once when no connection is queued.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  int port = 0;
  SilentListener() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(fd, 8), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~SilentListener() { close(fd); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/x"; }
  // A connection the client made waits in the backlog even though nobody accepted it, so a
  // successful accept proves contact. Each call takes one connection off the queue.
  bool was_contacted() const {
    int c = accept(fd, nullptr, nullptr);
    if (c >= 0) close(c);
    return c >= 0;
  }
};

}  // namespace

TEST(HttpClientFailures, LineBreaksInTheMethodAreRefusedBeforeSending) {
  SilentListener server;
  OwnedString u(server.url());
  // One method with full CRLF pairs, one with a lone LF and one with a lone CR: each kind of break
  // is enough for the refusal.
  for (const char* method : {"GET /x HTTP/1.1\r\nX-Injected: yes\r\n\r\nGET", "GET\n", "GE\rT"}) {
    SCOPED_TRACE(method);
    TaggedVal* opts = options({{"method", str_slot(method)}});
    EXPECT_EQ(take(kiv_http_fetch_with(u.get(), opts)).error, "invalid method: contains a line break");
    kiv_tagged_release(opts);
  }
  // Asked once after the loop, this covers all the methods, since a connection from any of them
  // would still be queued.
  EXPECT_FALSE(server.was_contacted());
}

// Only a token keeps the request line "METHOD target HTTP/1.1"; a space would
// let the method choose the target.
TEST(HttpClientFailures, MethodsThatAreNotTokensAreRefusedBeforeSending) {
  SilentListener server;
  OwnedString u(server.url());
  // An empty method is refused here, whereas a missing one means GET. The tab gets the general
  // message, as it is not a line break; the last two entries hold non-ASCII bytes and the DEL
  // control byte.
  for (const char* method : {"GET /evil", "get /evil", "GET\t/x", "", "PO(ST)", "G\xc3\xa9T", "A,B", "\x7f"}) {
    SCOPED_TRACE(method);
    TaggedVal* opts = options({{"method", str_slot(method)}});
    EXPECT_EQ(take(kiv_http_fetch_with(u.get(), opts)).error, "invalid method");
    kiv_tagged_release(opts);
  }
  EXPECT_FALSE(server.was_contacted());
}

TEST(HttpClientFailures, HeadersThatCouldInjectOrReframeAreRefusedBeforeSending) {
  SilentListener server;
  OwnedString u(server.url());
  TaggedVal five{};
  five.tag = KIV_TAG_INT32;
  five.payload = 5;
  const std::string bad_name = "invalid header name: only letters, digits and !#$%&'*+-.^_`|~ are allowed";
  const std::string control = ": contains a line break or control byte";
  // Name errors do not repeat the name, while value errors and disallowed headers quote it as the
  // program spelled it, hence the lower-case transfer-encoding in the last case.
  const struct {
    const char* name;
    TaggedVal value;
    std::string error;
  } cases[] = {
      {"X-A\r\nX-Injected", str_slot("yes"), bad_name},
      {"X-A: b", str_slot("c"), bad_name},
      {"", str_slot("c"), bad_name},
      {"X-\xC3\xA9", str_slot("c"), bad_name},
      {"X-A", str_slot("v\r\nX-Injected: yes"), "invalid header value for X-A" + control},
      {"X-A", str_slot("v\n\nGET / HTTP/1.1"), "invalid header value for X-A" + control},
      {"X-A", str_slot("v\rw"), "invalid header value for X-A" + control},
      {"X-A", str_slot("\x7F"), "invalid header value for X-A" + control},
      {"X-A", five, "invalid header value for X-A: not a String"},
      {"Content-Length", str_slot("0"), "header not allowed: Content-Length is set by the client"},
      {"transfer-encoding", str_slot("chunked"), "header not allowed: transfer-encoding is set by the client"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each bad header travels with a good one, so a single bad entry must refuse the whole
    // request. The map takes over c.value, so a case can be used only once.
    TaggedVal* opts =
        options({{"body", str_slot("x")}, {"headers", map_slot({{"X-Fine", str_slot("ok")}, {c.name, c.value}})}});
    EXPECT_EQ(take(kiv_http_fetch_with(u.get(), opts)).error, c.error);
    kiv_tagged_release(opts);
  }
  // A NUL inside a value (it cannot be written as a C literal key above).
  TaggedVal nul{};
  nul.tag = KIV_TAG_STRING;
  // The explicit length 3 keeps the NUL and the "b"; a view made from the bare literal would end
  // after "a".
  nul.payload = reinterpret_cast<uint64_t>(kiv::rt::make_string(std::string_view("a\0b", 3)));
  TaggedVal* opts = options({{"headers", map_slot({{"X-A", nul}})}});
  EXPECT_EQ(take(kiv_http_fetch_with(u.get(), opts)).error, "invalid header value for X-A" + control);
  kiv_tagged_release(opts);
  EXPECT_FALSE(server.was_contacted());
}

TEST(HttpClientFailures, ASilentServerEndsInTheTimeOut) {
  SilentListener server;
  // The timeout is shared by the whole process, so the old value is kept and put back before the
  // checks. The system completes the connection, so the 300 ms run out while the client waits for
  // an answer.
  long saved = kiv::rt::HTTP_REQUEST_TIMEOUT_MS.exchange(300);
  OwnedString u(server.url());
  auto start = std::chrono::steady_clock::now();
  Response r = take(kiv_http_fetch(u.get()));
  auto took = std::chrono::steady_clock::now() - start;
  kiv::rt::HTTP_REQUEST_TIMEOUT_MS = saved;
  EXPECT_EQ(r.status, -1);
  EXPECT_NE(r.error.find("timed out"), std::string::npos) << r.error;
  // Far above the 300 ms set here, so a slow machine passes, while a call that ignored the
  // shortened limit for 10 seconds or more fails.
  EXPECT_LT(took, std::chrono::seconds(10));
}
