#pragma once
// A whole server on a pipe pair for the session benchmarks: requests and
// notifications go in as framed JSON, replies and notifications come back.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "kiv/lsp/backend.hpp"
#include "kiv/lsp/jsonrpc/framing.hpp"
#include "percentile.hpp"

namespace kiv::bench {

using Json = nlohmann::json;
using kiv::lsp::jsonrpc::FrameDecoder;

class Session {
 public:
  // Initialised with these params (capabilities empty unless given).
  explicit Session(Json params = Json::object()) {
    if (::pipe(to_server_) != 0 || ::pipe(from_server_) != 0) std::abort();
    server_ = std::thread([this] { kiv::lsp::run_server(to_server_[0], from_server_[1]); });
    if (!params.contains("capabilities")) params["capabilities"] = Json::object();
    initialize(params);
  }
  ~Session() {
    ::close(to_server_[1]);
    server_.join();
    for (int fd : {to_server_[0], from_server_[0], from_server_[1]}) ::close(fd);
  }
  void send(const Json& m) { kiv::lsp::jsonrpc::write_all(to_server_[1], kiv::lsp::jsonrpc::encode_frame(m.dump())); }
  template <class Pred>
  Json wait_for(Pred pred) {
    for (;;) {
      while (auto f = decoder_.next()) {
        received_at_ = std::chrono::steady_clock::now();
        Json m = Json::parse(f->body);
        if (pred(m)) return m;
      }
      char buf[1 << 16];
      ssize_t n = ::read(from_server_[0], buf, sizeof buf);
      if (n <= 0) return Json();
      decoder_.feed(std::string_view(buf, std::size_t(n)));
    }
  }
  // Returns the publishDiagnostics that answers it.
  Json change_and_wait(const std::string& uri, const std::string& text, const char* method) {
    Json params = {{"textDocument", {{"uri", uri}, {"version", ++version_}}}, {"contentChanges", {{{"text", text}}}}};
    if (std::string(method) == "textDocument/didOpen")
      params = {{"textDocument", {{"uri", uri}, {"languageId", "kiv"}, {"version", version_}, {"text", text}}}};
    send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
    return wait_for([](const Json& m) { return m.value("method", "") == "textDocument/publishDiagnostics"; });
  }

  // Sends a request and waits for its reply.
  Json request(const std::string& method, Json params) {
    int id = ++next_id_;
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
    return wait_for([id](const Json& m) { return m.value("id", -1) == id && !m.contains("method"); });
  }

  // When the last message taken by `wait_for` had arrived whole, before this
  // client parsed it: a large reply's parse here is the editor's cost, not the server's.
  std::chrono::steady_clock::time_point received_at() const { return received_at_; }

 private:
  void initialize(const Json& params) {
    send({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", params}});
    wait_for([](const Json& m) { return m.contains("id"); });
    send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", Json::object()}});
  }

  int to_server_[2], from_server_[2];
  std::thread server_;
  FrameDecoder decoder_;
  std::chrono::steady_clock::time_point received_at_{};
  int version_ = 0;
  int next_id_ = 0;
};

// Times one request per iteration and reports its p50 and p95 in ms.
inline void time_requests(benchmark::State& state, Session& session, const std::string& method, const Json& params) {
  std::vector<double> ms;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Json reply = session.request(method, params);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(reply);
    state.SetIterationTime(took.count());
    ms.push_back(took.count() * 1000);
  }
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p95_ms"] = percentile(ms, 0.95);
}

}  // namespace kiv::bench
