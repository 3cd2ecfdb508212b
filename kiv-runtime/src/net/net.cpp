// TCP and UDP sockets known to programs by their descriptor numbers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "stream/byte_read.hpp"
#include "kiv/runtime/maps.h"
#include "kiv/runtime/net.h"
#include "sys/os_error.hpp"
#include "rt/map.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"
#include "text/utf8_lossy.hpp"

namespace kiv::rt {

namespace {

// Lets programs use TCP and UDP sockets through plain descriptor numbers. Listening, binding,
// accepting and connecting put a socket into one locked registry; sends and receives look the
// number up there and check its kind before touching the descriptor. Results go back as tagged
// values: a count, number or map on success, an error value on failure, and null when a
// non-blocking receive or accept finds nothing waiting. Closing removes the entry, after which the
// number is refused until it is registered again.
enum class SocketKind { Udp, Listener, Connection };

// A registered socket. The registry lock is held only to find, add or remove
// entries; a blocking call keeps its own reference, so the descriptor stays
// open until that call returns, and close shuts the socket down to wake it.
struct Socket {
  int fd = -1;
  SocketKind kind = SocketKind::Udp;
  bool forgotten = false;  // the number was reused after being closed elsewhere
  ~Socket() {
    // An fd of -1 was never opened and a forgotten one now belongs to a newer Socket, so neither
    // may be closed here.
    if (!forgotten && fd >= 0) ::close(fd);
  }
};
using SocketRef = std::shared_ptr<Socket>;

std::mutex REGISTRY_MUTEX;
// Created by the first registration and not deleted here, so no destructor runs on it at exit
// while other threads may still look sockets up. Until then it is null, which lookups treat as
// empty.
std::unordered_map<int32_t, SocketRef>* REGISTRY = nullptr;

TaggedVal* os_error(int err) { return make_error_tagged(os_error_text(err)); }
// The cast cannot overflow for the socket calls below, because buffer_arg caps each transfer at
// INT32_MAX bytes.
TaggedVal* count_box(ssize_t n) { return box_small_or_new_int32(static_cast<int32_t>(n)); }
bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

TaggedVal* register_socket(int fd, SocketKind kind) {
  auto sock = std::make_shared<Socket>();
  sock->fd = fd;
  sock->kind = kind;
  SocketRef stale;
  {
    std::lock_guard<std::mutex> lock(REGISTRY_MUTEX);
    if (REGISTRY == nullptr) REGISTRY = new std::unordered_map<int32_t, SocketRef>();
    SocketRef& slot = (*REGISTRY)[fd];
    // The kernel does not hand out a number that is still open, so an entry already in the slot
    // means its descriptor was closed without going through the registry.
    stale = std::move(slot);
    slot = std::move(sock);
  }
  // Must happen before stale goes out of scope: if 7 was closed elsewhere and issued again, the
  // old Socket's destructor would otherwise close the new 7.
  if (stale) stale->forgotten = true;
  return box_small_or_new_int32(fd);
}

SocketRef find_socket(int32_t fd) {
  std::lock_guard<std::mutex> lock(REGISTRY_MUTEX);
  if (REGISTRY == nullptr) return nullptr;
  auto it = REGISTRY->find(fd);
  return it == REGISTRY->end() ? nullptr : it->second;
}

// Null covers both an unknown number and a socket of another kind, so a listener's number cannot
// reach recv or send.
SocketRef find_kind(int32_t fd, SocketKind kind) {
  SocketRef s = find_socket(fd);
  return (s && s->kind == kind) ? s : nullptr;
}

void unregister(int32_t fd) {
  // Declared outside the locked block so that the shutdown, and the close if this is the last
  // reference, run without the lock. Holding it also keeps the number from being reused before the
  // shutdown.
  SocketRef removed;
  {
    std::lock_guard<std::mutex> lock(REGISTRY_MUTEX);
    if (REGISTRY == nullptr) return;
    auto it = REGISTRY->find(fd);
    if (it == REGISTRY->end()) return;
    removed = std::move(it->second);
    REGISTRY->erase(it);
  }
  // Wakes a call blocked on the socket in another thread; the descriptor
  // itself closes when the last reference goes.
  ::shutdown(removed->fd, SHUT_RDWR);
}

// Keeps the low 16 bits: 65616 becomes 80 and -1 becomes 65535.
uint16_t port_of(int32_t port) { return static_cast<uint16_t>(port & 0xFFFF); }

// Hands out the array's own storage, not a copy, so receives write straight into the program's
// array.
bool buffer_arg(const void* arg, uint8_t*& data, size_t& length) {
  if (arg == nullptr) return false;
  const ArrayHeader* a = array_arg(arg);
  if (a == nullptr) return false;
  data = static_cast<uint8_t*>(a->data);
  length = static_cast<size_t>(std::min<uint64_t>(a->length, INT32_MAX));
  return true;
}

std::optional<std::string> text_arg(const void* arg) {
  if (arg == nullptr) return std::nullopt;
  const KivString* s = string_arg(arg);
  if (s == nullptr) return std::nullopt;
  std::string_view v = string_view_of(s);
  // The text is later passed on as a C string, where an embedded NUL would cut it short and look
  // up a different host.
  if (!utf8_valid(v) || v.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(v);
}

TaggedVal* bound_socket(int type, int32_t port, SocketKind kind) {
  int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return os_error(errno);
  int one = 1;
  // Lets a restarted listener bind its port again while old connections on it are still in
  // TIME_WAIT.
  if (kind == SocketKind::Listener) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(port_of(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      (kind == SocketKind::Listener && ::listen(fd, 128) != 0)) {
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    return os_error(err);
  }
  return register_socket(fd, kind);
}

// Text and port of a socket address.
std::pair<std::string, int32_t> address_text(const sockaddr_storage& ss) {
  char buf[INET6_ADDRSTRLEN] = {0};
  if (ss.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(ss);
    inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
    return {buf, ntohs(a.sin_port)};
  }
  const auto& a = reinterpret_cast<const sockaddr_in6&>(ss);
  inet_ntop(AF_INET6, &a.sin6_addr, buf, sizeof buf);
  return {buf, ntohs(a.sin6_port)};
}

// The count goes under the caller's key: "fd" for an accepted connection, "len" for a received
// datagram.
TaggedVal* peer_map(const char* count_key, int32_t count, const sockaddr_storage& ss) {
  auto [addr, port] = address_text(ss);
  KivMap* map = kiv_map_alloc_mixed(3, 0);
  map_set_owned(map, count_key, TaggedVal{KIV_TAG_INT32, {}, static_cast<uint64_t>(static_cast<int64_t>(count))});
  map_set_text(map, "addr", addr);
  map_set_owned(map, "port", TaggedVal{KIV_TAG_INT32, {}, static_cast<uint64_t>(port)});
  return alloc_tagged(KIV_TAG_MAP, ptr_payload(map));
}

// Frees the resolver's list on every way out, including the return from the middle of the connect
// loop.
struct AddrList {
  addrinfo* head = nullptr;
  ~AddrList() {
    if (head) freeaddrinfo(head);
  }
};

// 0, or the getaddrinfo failure's text in `error`.
bool resolve(const std::string& host, int32_t port, int socktype, AddrList& out, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = socktype;
  std::string service = std::to_string(port_of(port));
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &out.head);
  if (rc == 0) return true;
  // For EAI_SYSTEM the real cause is in errno; the other codes have their own text from
  // gai_strerror.
  if (rc == EAI_SYSTEM) error = os_error_text(errno);
  else error = std::string("failed to lookup address information: ") + gai_strerror(rc);
  return false;
}

// Returns 0 or the errno value. The current flags are read first so that only O_NONBLOCK changes;
// any nonzero flag turns it on.
int set_nonblocking(int fd, int32_t flag) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return errno;
  flags = flag ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) < 0 ? errno : 0;
}

// Repeats a call that a signal interrupted before it transferred anything; other failures are
// returned with errno intact.
ssize_t retry(auto&& call) {
  ssize_t n;
  do {
    n = call();
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

ByteReadOutcome tcp_stream_read(int32_t fd, size_t max) {
  SocketRef s = find_kind(fd, SocketKind::Connection);
  if (!s) return ByteReadOutcome::failure("not a connected TCP socket");
  std::vector<uint8_t> buf(max);
  ssize_t n = retry([&] { return ::recv(s->fd, buf.data(), buf.size(), 0); });
  if (n < 0) return would_block(errno) ? ByteReadOutcome::end() : ByteReadOutcome::failure(os_error_text(errno));
  if (n == 0) return ByteReadOutcome::end();
  // A read may bring fewer bytes than asked for, so the buffer shrinks to what arrived: 10 bytes
  // with a max of 4096 leave a size of 10.
  buf.resize(static_cast<size_t>(n));
  return ByteReadOutcome::data(std::move(buf));
}

void tcp_stream_close(int32_t fd) { unregister(fd); }

}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

TaggedVal* kiv_tcp_listen(int32_t port) { return bound_socket(SOCK_STREAM, port, SocketKind::Listener); }

TaggedVal* kiv_tcp_accept(int32_t fd) {
  SocketRef s = find_kind(fd, SocketKind::Listener);
  if (!s) return make_error_tagged("not a TCP listener");
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  int conn;
  do {
    // accept4 overwrites len with the peer address's size, so each attempt must start from the
    // full capacity.
    len = sizeof ss;
    conn = ::accept4(s->fd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
  } while (conn < 0 && errno == EINTR);
  if (conn < 0) return would_block(errno) ? nullptr : os_error(errno);
  set_nonblocking(conn, 0);
  // The boxed number is not what the program gets here; the map carries the plain descriptor
  // together with the peer's address and port.
  OwnedVal registered(register_socket(conn, SocketKind::Connection));
  return peer_map("fd", conn, ss);
}

TaggedVal* kiv_tcp_connect(const void* host, int32_t port) {
  auto h = text_arg(host);
  if (!h) return make_error_tagged("invalid host");
  AddrList addrs;
  std::string error;
  if (!resolve(*h, port, SOCK_STREAM, addrs, error)) return make_error_tagged(error);
  int last_error = 0;
  // Addresses are tried in the resolver's order and the first that connects wins; if none does,
  // only the last failure is reported.
  for (addrinfo* ai = addrs.head; ai != nullptr; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last_error = errno;
      continue;
    }
    int rc;
    do {
      rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return register_socket(fd, SocketKind::Connection);
    last_error = errno;
    ::close(fd);
  }
  // Each failed attempt stores a nonzero errno, so 0 means the list was empty and nothing was
  // tried.
  if (last_error == 0) return make_error_tagged("could not resolve to any addresses");
  return os_error(last_error);
}

// A count of 0 for a non-empty buffer means the peer has finished sending, while null means
// nothing has arrived yet on a non-blocking socket.
TaggedVal* kiv_tcp_recv(int32_t fd, const void* buf) {
  uint8_t* data = nullptr;
  size_t length = 0;
  if (!buffer_arg(buf, data, length)) return make_error_tagged("invalid buffer");
  SocketRef s = find_kind(fd, SocketKind::Connection);
  if (!s) return make_error_tagged("not a connected TCP socket");
  ssize_t n = retry([&] { return ::recv(s->fd, data, length, 0); });
  if (n < 0) return would_block(errno) ? nullptr : os_error(errno);
  return count_box(n);
}

// The count can be smaller than the buffer, and the program must then send the rest itself.
// MSG_NOSIGNAL turns a write to a closed connection into an error value instead of a SIGPIPE that
// could end the process.
TaggedVal* kiv_tcp_send(int32_t fd, const void* buf) {
  uint8_t* data = nullptr;
  size_t length = 0;
  if (!buffer_arg(buf, data, length)) return make_error_tagged("invalid buffer");
  SocketRef s = find_kind(fd, SocketKind::Connection);
  if (!s) return make_error_tagged("not a connected TCP socket");
  ssize_t n = retry([&] { return ::send(s->fd, data, length, MSG_NOSIGNAL); });
  if (n < 0) return os_error(errno);
  return count_box(n);
}

TaggedVal* kiv_tcp_set_nonblocking(int32_t fd, int32_t flag) {
  SocketRef s = find_socket(fd);
  // Listeners and connections are both accepted, hence the search by number alone and the test
  // that rules out UDP.
  if (!s || s->kind == SocketKind::Udp) return make_error_tagged("not a TCP socket");
  if (int err = set_nonblocking(s->fd, flag)) return os_error(err);
  return nullptr;
}

// Unknown or already closed numbers are ignored. The kind is not checked, which is why the UDP
// close can share this.
TaggedVal* kiv_tcp_close(int32_t fd) {
  unregister(fd);
  return nullptr;
}

TaggedVal* kiv_udp_bind(int32_t port) { return bound_socket(SOCK_DGRAM, port, SocketKind::Udp); }

// Each call takes one datagram. Bytes that do not fit the buffer are dropped, and the count covers
// only those stored; 0 can be an empty datagram.
TaggedVal* kiv_udp_recv(int32_t fd, const void* buf) {
  uint8_t* data = nullptr;
  size_t length = 0;
  if (!buffer_arg(buf, data, length)) return make_error_tagged("invalid buffer");
  SocketRef s = find_kind(fd, SocketKind::Udp);
  if (!s) return make_error_tagged("not a bound UDP socket");
  ssize_t n = retry([&] { return ::recv(s->fd, data, length, 0); });
  if (n < 0) return would_block(errno) ? nullptr : os_error(errno);
  return count_box(n);
}

TaggedVal* kiv_udp_recv_from(int32_t fd, const void* buf) {
  uint8_t* data = nullptr;
  size_t length = 0;
  if (!buffer_arg(buf, data, length)) return make_error_tagged("invalid buffer");
  SocketRef s = find_kind(fd, SocketKind::Udp);
  if (!s) return make_error_tagged("not a bound UDP socket");
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  ssize_t n = retry([&] {
    // Reset for each attempt, as recvfrom overwrites it with the sender address's size.
    len = sizeof ss;
    return ::recvfrom(s->fd, data, length, 0, reinterpret_cast<sockaddr*>(&ss), &len);
  });
  if (n < 0) return would_block(errno) ? nullptr : os_error(errno);
  return peer_map("len", static_cast<int32_t>(n), ss);
}

TaggedVal* kiv_udp_send_to(int32_t fd, const void* address, int32_t port, const void* buf) {
  auto a = text_arg(address);
  if (!a) return make_error_tagged("invalid address");
  uint8_t* data = nullptr;
  size_t length = 0;
  if (!buffer_arg(buf, data, length)) return make_error_tagged("invalid buffer");
  // Checked before the lookup, so a bad number fails without waiting for name resolution.
  SocketRef s = find_kind(fd, SocketKind::Udp);
  if (!s) return make_error_tagged("not a bound UDP socket");
  AddrList addrs;
  std::string error;
  if (!resolve(*a, port, SOCK_DGRAM, addrs, error)) return make_error_tagged(error);
  // Only the first address is used below, so there must be one.
  if (addrs.head == nullptr) return make_error_tagged("no addresses to send data to");
  ssize_t n =
      retry([&] { return ::sendto(s->fd, data, length, MSG_NOSIGNAL, addrs.head->ai_addr, addrs.head->ai_addrlen); });
  if (n < 0) return os_error(errno);
  return count_box(n);
}

TaggedVal* kiv_udp_set_nonblocking(int32_t fd, int32_t flag) {
  SocketRef s = find_kind(fd, SocketKind::Udp);
  if (!s) return make_error_tagged("not a bound UDP socket");
  if (int err = set_nonblocking(s->fd, flag)) return os_error(err);
  return nullptr;
}

TaggedVal* kiv_udp_close(int32_t fd) { return kiv_tcp_close(fd); }

}  // extern "C"
