// A scripted editor session on a generated 2,000-line document: the time from
// sending textDocument/didChange to receiving its publishDiagnostics.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "kiv/lsp/backend.hpp"
#include "kiv/lsp/jsonrpc/framing.hpp"

namespace {

using Json = nlohmann::json;
using kiv::lsp::jsonrpc::FrameDecoder;

std::string generated_document(int lines, int variant) {
  std::string text = "import { print } from \"std/io\"\nimport { map, filter } from \"std/iter\"\n\n";
  int n = 0;
  while (std::count(text.begin(), text.end(), '\n') < lines) {
    std::string i = std::to_string(n++);
    text += "// Adds " + i + " to its argument.\n";
    text += "export val add" + i + " = (x: Int32): Int32 =>\n";
    text += "  val y = x + " + i + "\n";
    text += "  if y > 100 then y - " + std::to_string(variant) + " else y * 2\n";
    text += "val items" + i + " = [1, 2, 3].map(add" + i + ")\n";
    text += "print(\"item ${items" + i + "}\")\n\n";
  }
  return text;
}

class Session {
 public:
  Session() {
    if (::pipe(to_server_) != 0 || ::pipe(from_server_) != 0) std::abort();
    server_ = std::thread([this] { kiv::lsp::run_server(to_server_[0], from_server_[1]); });
    send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"capabilities", Json::object()}}}});
    wait_for([](const Json& m) { return m.contains("id"); });
    send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", Json::object()}});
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
        Json m = Json::parse(f->body);
        if (pred(m)) return m;
      }
      char buf[1 << 16];
      ssize_t n = ::read(from_server_[0], buf, sizeof buf);
      if (n <= 0) return Json();
      decoder_.feed(std::string_view(buf, std::size_t(n)));
    }
  }
  void change_and_wait(const std::string& uri, const std::string& text, const char* method) {
    Json params = {{"textDocument", {{"uri", uri}, {"version", ++version_}}}, {"contentChanges", {{{"text", text}}}}};
    if (std::string(method) == "textDocument/didOpen")
      params = {{"textDocument", {{"uri", uri}, {"languageId", "kiv"}, {"version", version_}, {"text", text}}}};
    send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
    wait_for([](const Json& m) { return m.value("method", "") == "textDocument/publishDiagnostics"; });
  }

 private:
  int to_server_[2], from_server_[2];
  std::thread server_;
  FrameDecoder decoder_;
  int version_ = 0;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

void BM_DidChangeToDiagnostics(benchmark::State& state) {
  Session session;
  const std::string uri = "file:///tmp/kiv-bench/doc.kiv";
  const std::string texts[2] = {generated_document(2000, 1), generated_document(2000, 2)};
  session.change_and_wait(uri, texts[0], "textDocument/didOpen");
  std::vector<double> ms;
  int turn = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    session.change_and_wait(uri, texts[++turn % 2], "textDocument/didChange");
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    ms.push_back(took.count() * 1000);
  }
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p95_ms"] = percentile(ms, 0.95);
  state.counters["lines"] = 2000;
}
BENCHMARK(BM_DidChangeToDiagnostics)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
