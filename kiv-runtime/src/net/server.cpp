// Binding the listener and the kiv_serve entry point.
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "kiv/runtime/http.h"
#include "sys/os_error.hpp"
#include "rt/fault.hpp"
#include "rt/map.hpp"
#include "net/server.hpp"

namespace kiv::rt::server {
namespace {

// Opens the HTTP server's listening IPv4 socket and runs the server on it. kiv_serve binds on all
// interfaces and passes the descriptor and the handler to the accept loop; if the socket cannot be
// set up, it returns an error value with the port and the system's reason.
TaggedVal* bind_error(std::int32_t port, int err) {
  std::string message = "failed to bind port " + std::to_string(port) + ": " + os_error_text(err);
  return make_error_tagged(message);
}

}  // namespace

// The result holds either a descriptor and a null error, or -1 and an error value.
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
    // inet_pton reports malformed text, such as a host name, without setting errno, so the code is
    // supplied here.
    return Listener{-1, bind_error(port, EINVAL)};
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, SOMAXCONN) != 0) {
    int err = errno;
    close(fd);
    return Listener{-1, bind_error(port, err)};
  }
  return Listener{fd, nullptr};
}

// Tells which port the kernel chose after binding to port 0; a result of 0 means the query failed.
std::uint16_t listener_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

}  // namespace kiv::rt::server

using namespace kiv::rt;

extern "C" TaggedVal* kiv_serve(void* code, void* env, std::uint8_t takes_env, std::int32_t port) {
  install_quiet_fault_hook();
  server::Listener listener = server::bind_listener("0.0.0.0", port);
  if (listener.fd < 0) return listener.error;
  // The temporary Handler lives until this call ends, which matters because the loop keeps only a
  // reference to it.
  server::accept_loop(listener.fd, server::Handler{code, env, takes_env}, 0);
  return nullptr;
}
