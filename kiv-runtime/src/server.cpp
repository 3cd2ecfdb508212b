// The blocking accept loop: one connection at a time, one request per
// connection, closed after its response.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kiv/runtime/http.h"
#include "os_error.hpp"
#include "rt/fault.hpp"
#include "rt/map.hpp"
#include "server.hpp"

namespace kiv::rt::server {
namespace {

// What is drained after an early response so that closing with unread input
// does not reset the connection before the peer has read the response.
constexpr std::size_t LINGER_BYTES = 1048576;
constexpr auto LINGER_TIME = std::chrono::seconds(1);

void set_timeout(int fd, int option, int seconds) {
  timeval tv{};
  tv.tv_sec = seconds;
  (void)setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// Up to READ_CHUNK bytes appended to the buffer; false at end of stream or
// on an error, the time-out included.
bool read_chunk(int fd, std::string& buffer) {
  char chunk[READ_CHUNK];
  for (;;) {
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// Writes everything, never raising SIGPIPE; errors end the write silently.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool has_pending_input(int fd) {
  int pending = 0;
  return ioctl(fd, FIONREAD, &pending) == 0 && pending > 0;
}

void close_connection(int fd) {
  if (has_pending_input(fd)) {
    (void)shutdown(fd, SHUT_WR);
    set_timeout(fd, SO_RCVTIMEO, 1);
    auto deadline = std::chrono::steady_clock::now() + LINGER_TIME;
    std::string sink;
    std::size_t drained = 0;
    while (drained < LINGER_BYTES && std::chrono::steady_clock::now() < deadline) {
      sink.clear();
      if (!read_chunk(fd, sink)) break;
      drained += sink.size();
    }
  }
  close(fd);
}

TaggedVal* bind_error(std::int32_t port, int err) {
  std::string message = "failed to bind port " + std::to_string(port) + ": " + os_error_text(err);
  return make_error_tagged(message);
}

}  // namespace

ReadResult read_request(int fd) {
  std::string buffer;
  buffer.reserve(REQUEST_BUFFER_START);
  std::size_t searched = 0;
  std::optional<std::size_t> head_end;
  for (;;) {
    // Earlier bytes held no "\r\n\r\n", so only the last three can start one.
    std::size_t from = searched > 3 ? searched - 3 : 0;
    auto found = find_head_end(std::string_view(buffer).substr(from));
    if (found) {
      head_end = from + *found;
      break;
    }
    searched = buffer.size();
    if (!read_chunk(fd, buffer) || buffer.size() > HEAD_LIMIT) return ReadResult{std::nullopt, bad_request()};
  }

  std::string_view head = std::string_view(buffer).substr(0, *head_end);
  std::uint64_t length = content_length_of(head);
  if (length > BODY_LIMIT) return ReadResult{std::nullopt, payload_too_large()};
  std::size_t wanted = *head_end + 4 + static_cast<std::size_t>(length);
  while (buffer.size() < wanted && read_chunk(fd, buffer)) {
  }

  std::string_view all(buffer);
  auto request = parse_request(all.substr(0, *head_end), all.substr(*head_end + 4));
  if (!request) return ReadResult{std::nullopt, bad_request()};
  return ReadResult{std::move(request), {}};
}

void serve_connection(int fd, const Handler& handler) {
  set_timeout(fd, SO_RCVTIMEO, READ_TIMEOUT_SECONDS);
  set_timeout(fd, SO_SNDTIMEO, WRITE_TIMEOUT_SECONDS);
  ReadResult read = read_request(fd);
  Response response = read.request ? respond_to(handler, *read.request) : std::move(read.early);
  write_all(fd, wire_response(response.status, response.headers, response.body));
  close_connection(fd);
}

Listener bind_listener(const char* address, std::int32_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Listener{-1, bind_error(port, errno)};
  int one = 1;
  (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, address, &addr.sin_addr) != 1) {
    close(fd);
    return Listener{-1, bind_error(port, EINVAL)};
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, SOMAXCONN) != 0) {
    int err = errno;
    close(fd);
    return Listener{-1, bind_error(port, err)};
  }
  return Listener{fd, nullptr};
}

std::uint16_t listener_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

void accept_loop(int listener, const Handler& handler, std::uint64_t max_connections) {
  // A bounded loop counts failed accepts too, so shutting the listener down
  // always ends it.
  for (std::uint64_t accepted = 0; max_connections == 0 || accepted < max_connections; ++accepted) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) serve_connection(fd, handler);
  }
}

}  // namespace kiv::rt::server

using namespace kiv::rt;

extern "C" TaggedVal* kiv_serve(void* code, void* env, std::uint8_t takes_env, std::int32_t port) {
  install_quiet_fault_hook();
  server::Listener listener = server::bind_listener("0.0.0.0", port);
  if (listener.fd < 0) return listener.error;
  server::accept_loop(listener.fd, server::Handler{code, env, takes_env}, 0);
  return nullptr;
}
