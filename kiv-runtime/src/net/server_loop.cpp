// The accept loop: connections are read and written side by side with poll
// on the serving thread, each within its own time limits, and each request is
// handed to the handler on this same thread once it has fully arrived. One
// request per connection, closed after its response.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <list>
#include <thread>
#include <vector>

#include "net/server.hpp"

namespace kiv::rt::server {
namespace {

using Clock = std::chrono::steady_clock;

// What is drained after an early response so that closing with unread input
// does not reset the connection before the peer has read the response.
constexpr std::size_t LINGER_BYTES = 1048576;
constexpr auto LINGER_TIME = std::chrono::seconds(1);

enum class Phase { Head, Body, Write, Linger, Done };

struct Connection {
  explicit Connection(int socket) : fd(socket) {}
  int fd;
  Phase phase = Phase::Head;
  Clock::time_point deadline;
  std::string buffer;
  std::size_t searched = 0;  // bytes already searched for the end of the head
  std::size_t head_end = 0;
  std::size_t wanted = 0;  // head, separator and declared body
  std::string out;
  std::size_t written = 0;
  std::size_t drained = 0;
};

enum class Read { Data, Again, Closed };

// Up to READ_CHUNK bytes appended to the buffer.
Read read_chunk(int fd, std::string& buffer) {
  char chunk[READ_CHUNK];
  for (;;) {
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      buffer.append(chunk, static_cast<std::size_t>(n));
      return Read::Data;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Read::Again;
    return Read::Closed;
  }
}

bool has_pending_input(int fd) {
  int pending = 0;
  return ioctl(fd, FIONREAD, &pending) == 0 && pending > 0;
}

class Loop {
 public:
  Loop(int listener, const Handler& handler, std::uint64_t max_connections, const Limits& limits)
      : listener_(listener), handler_(handler), max_(max_connections), limits_(limits) {}

  void run() {
    while (accepting() || !open_.empty()) {
      poll_once();
      std::erase_if(open_, [](const Connection& c) { return c.phase == Phase::Done; });
    }
  }

 private:
  bool accepting() const { return max_ == 0 || accepted_ < max_; }

  void poll_once() {
    std::vector<pollfd> fds;
    bool listen = accepting() && open_.size() < limits_.max_open;
    if (listen) fds.push_back({listener_, POLLIN, 0});
    Clock::time_point now = Clock::now();
    Clock::time_point next = now + std::chrono::seconds(1);
    for (const Connection& c : open_) {
      fds.push_back({c.fd, static_cast<short>(c.phase == Phase::Write ? POLLOUT : POLLIN), 0});
      next = std::min(next, c.deadline);
    }
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    int ready = poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0) + 1));
    if (ready < 0) return;  // EINTR: look again
    std::size_t i = 0;
    if (listen && fds[i++].revents != 0) accept_one();
    now = Clock::now();
    for (Connection& c : open_) {
      if (i >= fds.size()) break;  // accepted in this round: polled next time
      const pollfd& p = fds[i++];
      if (p.revents != 0) step(c);
      if (c.phase != Phase::Done && Clock::now() >= c.deadline) expire(c);
    }
  }

  void accept_one() {
    ++accepted_;
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // Out of descriptors or memory: let connections finish before retrying.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return;
    }
    Connection& c = open_.emplace_back(fd);
    c.deadline = Clock::now() + limits_.head;
    c.buffer.reserve(REQUEST_BUFFER_START);
  }

  void step(Connection& c) {
    switch (c.phase) {
      case Phase::Head: read_head(c); return;
      case Phase::Body: read_body(c); return;
      case Phase::Write: write_some(c); return;
      case Phase::Linger: drain(c); return;
      case Phase::Done: return;
    }
  }

  // The peer took too long: an unfinished head is a bad request, an
  // unfinished body is served with what has arrived.
  void expire(Connection& c) {
    switch (c.phase) {
      case Phase::Head: respond(c, bad_request()); return;
      case Phase::Body: serve(c); return;
      case Phase::Write:
      case Phase::Linger: finish(c); return;
      case Phase::Done: return;
    }
  }

  void read_head(Connection& c) {
    Read r = read_chunk(c.fd, c.buffer);
    if (r == Read::Again) return;
    // Earlier bytes held no "\r\n\r\n", so only the last three can start one.
    std::size_t from = c.searched > 3 ? c.searched - 3 : 0;
    auto found = find_head_end(std::string_view(c.buffer).substr(from));
    if (!found) {
      c.searched = c.buffer.size();
      if (r == Read::Closed || c.buffer.size() > HEAD_LIMIT) respond(c, bad_request());
      return;
    }
    c.head_end = from + *found;
    std::uint64_t length = content_length_of(std::string_view(c.buffer).substr(0, c.head_end));
    if (length > BODY_LIMIT) {
      respond(c, payload_too_large());
      return;
    }
    c.wanted = c.head_end + 4 + static_cast<std::size_t>(length);
    c.phase = Phase::Body;
    c.deadline = Clock::now() + limits_.body;
    if (r == Read::Closed || c.buffer.size() >= c.wanted) serve(c);
  }

  void read_body(Connection& c) {
    Read r = read_chunk(c.fd, c.buffer);
    if (r == Read::Closed || c.buffer.size() >= c.wanted) serve(c);
  }

  void serve(Connection& c) {
    std::string_view all(c.buffer);
    auto request = parse_request(all.substr(0, c.head_end), all.substr(c.head_end + 4));
    respond(c, request ? respond_to(handler_, *request) : bad_request());
  }

  void respond(Connection& c, const Response& response) {
    c.out = wire_response(response.status, response.headers, response.body);
    c.buffer = std::string();
    c.phase = Phase::Write;
    c.deadline = Clock::now() + limits_.write;
    write_some(c);
  }

  // Writes what the socket takes, never raising SIGPIPE; errors end the write silently.
  void write_some(Connection& c) {
    while (c.written < c.out.size()) {
      ssize_t n = send(c.fd, c.out.data() + c.written, c.out.size() - c.written, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) break;
      c.written += static_cast<std::size_t>(n);
    }
    linger(c);
  }

  void linger(Connection& c) {
    if (!has_pending_input(c.fd)) {
      finish(c);
      return;
    }
    (void)shutdown(c.fd, SHUT_WR);
    c.phase = Phase::Linger;
    c.deadline = Clock::now() + LINGER_TIME;
    drain(c);
  }

  void drain(Connection& c) {
    for (;;) {
      std::string sink;
      Read r = read_chunk(c.fd, sink);
      if (r == Read::Again) return;
      c.drained += sink.size();
      if (r == Read::Closed || c.drained >= LINGER_BYTES) break;
    }
    finish(c);
  }

  void finish(Connection& c) {
    close(c.fd);
    c.phase = Phase::Done;
  }

  int listener_;
  const Handler& handler_;
  std::uint64_t max_;
  Limits limits_;
  std::uint64_t accepted_ = 0;
  std::list<Connection> open_;
};

}  // namespace

void accept_loop(int listener, const Handler& handler, std::uint64_t max_connections, const Limits& limits) {
  Loop(listener, handler, max_connections, limits).run();
}

}  // namespace kiv::rt::server
