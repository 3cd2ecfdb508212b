// How soon the kiv-lsp process ends once the editor lets it go: after
// shutdown and exit, and at the end of its input, on a warm server whose
// workspace of 1,000 files is indexed and which has analysed open documents
// (target: the process has ended 50 ms after exit). Editors that kill a server
// still running shortly after exit report that as a failure.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "lsp_server_process.hpp"
#include "percentile.hpp"

namespace {

using Json = nlohmann::json;
using kiv::bench::percentile;
using kiv::bench::ServerProcess;

constexpr int workspace_files = 1000;

// The standard library's modules copied round-robin, so the index holds real,
// varied modules rather than one shape repeated.
std::filesystem::path workspace_of_stdlib_copies(int files) {
  std::filesystem::path std_dir = KIV_STDLIB_DIR;
  std::vector<std::string> texts;
  for (const auto& entry : std::filesystem::directory_iterator(std_dir)) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    texts.push_back(text.str());
  }
  if (texts.empty()) std::abort();
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("kiv-exit-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  for (int n = 0; n < files; ++n) {
    std::filesystem::path dir = root / ("pkg" + std::to_string(n % 20));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / ("m" + std::to_string(n) + ".kiv")) << texts[std::size_t(n) % texts.size()];
  }
  return root;
}

// Indexes the workspace and analyses a few of its files, as an editor would.
void warm_up(ServerProcess& server, const std::filesystem::path& root) {
  server.request("initialize", {{"rootUri", "file://" + root.string()}, {"capabilities", Json::object()}});
  server.notify("initialized", Json::object());
  for (int n = 0; n < 5; ++n) {
    std::filesystem::path file = root / ("pkg" + std::to_string(n)) / ("m" + std::to_string(n) + ".kiv");
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::string uri = "file://" + file.string();
    server.notify("textDocument/didOpen",
                  {{"textDocument", {{"uri", uri}, {"languageId", "kiv"}, {"version", 1}, {"text", text.str()}}}});
    server.wait_for([&](const Json& m) {
      return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri;
    });
    server.request("textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}});
  }
}

// Arg 0: shutdown, then the exit notification. Arg 1: the input ends.
void BM_ProcessEnd(benchmark::State& state) {
  const bool by_exit = state.range(0) == 0;
  std::filesystem::path root = workspace_of_stdlib_copies(workspace_files);
  std::vector<double> ms;
  int failed_statuses = 0;
  for (auto _ : state) {
    ServerProcess server(KIV_LSP_BINARY);
    warm_up(server, root);
    if (by_exit) server.request("shutdown", nullptr);
    auto start = std::chrono::steady_clock::now();
    if (by_exit) server.notify("exit", nullptr);
    else server.close_input();
    int status = server.wait();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (status != 0) ++failed_statuses;
    state.SetIterationTime(took.count());
    ms.push_back(took.count() * 1000);
  }
  std::filesystem::remove_all(root);
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["max_ms"] = percentile(ms, 1.0);
  state.counters["files"] = workspace_files;
  state.counters["nonzero_status"] = failed_statuses;
}
BENCHMARK(BM_ProcessEnd)
    ->ArgName("end_of_input")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
