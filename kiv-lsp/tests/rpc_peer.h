#pragma once
// An editor's end of a pipe pair: writes framed messages to an endpoint and reads
// its framed output with a time-out.
#include <chrono>
#include <optional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "kiv/lsp/jsonrpc/framing.hpp"

namespace kiv::lsp::testing {

using Json = nlohmann::json;

class RpcPeer {
 public:
  RpcPeer() {
    if (::pipe(to_server_) != 0 || ::pipe(from_server_) != 0) std::abort();
  }
  ~RpcPeer() {
    for (int fd : {to_server_[0], to_server_[1], from_server_[0], from_server_[1]})
      if (fd >= 0) ::close(fd);
  }
  int server_in() const { return to_server_[0]; }
  int server_out() const { return from_server_[1]; }

  void send_raw(const std::string& bytes) { jsonrpc::write_all(to_server_[1], bytes); }
  void send(const Json& message) { send_raw(jsonrpc::encode_frame(message.dump())); }
  void request(int id, const std::string& method, Json params = Json::object()) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
  }
  void notify(const std::string& method, Json params = Json::object()) {
    send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
  }
  void close_input() {
    ::close(to_server_[1]);
    to_server_[1] = -1;
  }

  // The next message from the server, or nothing within the time-out.
  std::optional<Json> read(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto body = read_body(timeout);
    if (!body) return std::nullopt;
    return Json::parse(*body);
  }
  // The next message's text exactly as the server wrote it.
  std::optional<std::string> read_body(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto frame = decoder_.next()) return std::move(frame->body);
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd fd{from_server_[0], POLLIN, 0};
      if (::poll(&fd, 1, int(left.count())) <= 0) continue;
      char buf[65536];
      ssize_t n = ::read(from_server_[0], buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      decoder_.feed(std::string_view(buf, std::size_t(n)));
    }
  }
  // Reads past notifications up to the reply with this id.
  Json reply(int id, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    for (;;) {
      auto m = read(timeout);
      if (!m) return Json{{"timeout", true}};
      if (m->contains("id") && (*m)["id"] == id && !m->contains("method")) return *m;
    }
  }

 private:
  int to_server_[2] = {-1, -1};
  int from_server_[2] = {-1, -1};
  jsonrpc::FrameDecoder decoder_;
};

}  // namespace kiv::lsp::testing
