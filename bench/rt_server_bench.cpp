// The runtime's HTTP server against a minimal blocking C server, both on
// loopback, both loaded by wrk for the same time with the same connections.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "../kiv-runtime/src/net/server.hpp"
#include "kiv/runtime.h"

namespace {

// Compares two servers in this process by the request rate wrk reports for each. The benchmark
// opens both listeners, gives each to a detached thread, then loads them one after the other, so
// they do not compete for wrk's traffic. Both answer with the body "ok" as plain text. The result
// is in the counters; the benchmark's own time is mostly the length of the wrk runs.
constexpr const char* WRK_ARGS = "-t2 -c16 -d3s";

int loopback_listener() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Zeroing leaves sin_port at 0, so the kernel picks a free port, which port_of reads back later.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, SOMAXCONN) != 0) return -1;
  return fd;
}

// The peer: read up to the end of the head, answer, close.
void blocking_c_server(int listener) {
  static const char reply[] =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
  char buf[4096];
  for (;;) {
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    std::size_t held = 0;
    // The head may arrive in pieces and its blank line may straddle two reads, so each pass
    // searches everything held so far. A full buffer, an error or a closed connection also ends
    // the loop, and the reply is still sent.
    while (held < sizeof buf) {
      ssize_t n = recv(fd, buf + held, sizeof buf - held, 0);
      if (n <= 0) break;
      held += static_cast<std::size_t>(n);
      if (memmem(buf, held, "\r\n\r\n", 4) != nullptr) break;
    }
    // The length leaves out the literal's terminating NUL, and MSG_NOSIGNAL keeps a client that
    // has hung up from raising SIGPIPE in the benchmark process.
    send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
    close(fd);
  }
}

// Releases the request it is given and hands the boxed response to its caller, dropping its own
// references to the keys and values once they are set.
TaggedVal* ok_handler(TaggedVal* request) {
  kiv_tagged_release(request);
  KivMap* headers = kiv_map_alloc_mixed(8, 0);
  KivMap* response = kiv_map_alloc_mixed(8, 0);
  auto set_text = [](KivMap* m, const char* key, const char* value) {
    KivString* k = kiv_string_from_bytes(reinterpret_cast<const uint8_t*>(key), std::strlen(key));
    KivString* v = kiv_string_from_bytes(reinterpret_cast<const uint8_t*>(value), std::strlen(value));
    TaggedVal slot{KIV_TAG_STRING, {}, reinterpret_cast<uint64_t>(v)};
    kiv_map_set(m, k, &slot);
    kiv_string_release(k);
    kiv_string_release(v);
  };
  set_text(headers, "Content-Type", "text/plain");
  TaggedVal headers_slot{KIV_TAG_MAP, {}, reinterpret_cast<uint64_t>(headers)};
  KivString* key = kiv_string_from_bytes(reinterpret_cast<const uint8_t*>("headers"), 7);
  kiv_map_set(response, key, &headers_slot);
  kiv_string_release(key);
  kiv_map_release(headers);
  set_text(response, "body", "ok");
  return kiv_box_map(response);
}

std::uint16_t port_of(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

double wrk_requests_per_second(std::uint16_t port) {
  std::string cmd = std::string("wrk ") + WRK_ARGS + " http://127.0.0.1:" + std::to_string(port) + "/ 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return 0;
  // Lines that do not match leave this unchanged, so it stays 0 when wrk is not installed or
  // prints no rate.
  double rps = 0;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) std::sscanf(line, "Requests/sec: %lf", &rps);
  pclose(p);
  return rps;
}

void BM_ServerAgainstBlockingC(benchmark::State& state) {
  int c_listener = loopback_listener();
  kiv::rt::server::Listener kiv_listener = kiv::rt::server::bind_listener("127.0.0.1", 0);
  if (c_listener < 0 || kiv_listener.fd < 0) {
    state.SkipWithError("no loopback listener");
    return;
  }
  // Both loops block in accept for the rest of the process.
  std::thread(blocking_c_server, c_listener).detach();
  std::thread([fd = kiv_listener.fd] {
    kiv::rt::server::accept_loop(fd, kiv::rt::server::Handler{reinterpret_cast<void*>(&ok_handler), nullptr, 0}, 0);
  }).detach();

  double c_rps = 0, kiv_rps = 0;
  for (auto _ : state) {
    c_rps = wrk_requests_per_second(port_of(c_listener));
    kiv_rps = wrk_requests_per_second(kiv::rt::server::listener_port(kiv_listener.fd));
  }
  state.counters["c_rps"] = c_rps;
  state.counters["kiv_rps"] = kiv_rps;
  // Above 1 the runtime served more: 30000 against 20000 requests per second gives 1.5.
  state.counters["ratio"] = c_rps > 0 ? kiv_rps / c_rps : 0;
}
BENCHMARK(BM_ServerAgainstBlockingC)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
