// A scripted editor session: the time from sending textDocument/didChange to
// receiving its publishDiagnostics on generated documents of 2,000 and 5,000
// lines that import eight standard-library modules, clean and with 200 type
// errors (targets: p95 <= 50 ms at 2,000 lines, <= 150 ms at 5,000); and the
// time initialize takes on a workspace of 1,000 files (target <= 2 s).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "lsp_bench_main.hpp"
#include "lsp_bench_session.hpp"
#include "lsp_std_document.hpp"

namespace {

using kiv::bench::Json;
using kiv::bench::percentile;
using kiv::bench::Session;

using kiv::bench::generated_document;

void did_change_to_diagnostics(benchmark::State& state, int lines, int errors) {
  Session session;
  const std::string uri = "file:///tmp/kiv-bench/doc.kiv";
  const std::string texts[2] = {generated_document(lines, errors, 1), generated_document(lines, errors, 2)};
  // Opens with texts[0], and the first turn below sends texts[1], so each change really differs
  // from the text before it.
  session.change_and_wait(uri, texts[0], "textDocument/didOpen");
  std::vector<double> ms;
  std::size_t published = 0;
  int turn = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Json diagnostics = session.change_and_wait(uri, texts[++turn % 2], "textDocument/didChange");
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    ms.push_back(took.count() * 1000);
    published = diagnostics["params"]["diagnostics"].size();
  }
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p95_ms"] = percentile(ms, 0.95);
  // Counted from the text, as the generator rounds down to whole groups: 2,000 asked for gives 9 +
  // 199 * 10 = 1,999, and with 200 errors the one left over makes it 2,000.
  state.counters["lines"] = double(std::count(texts[0].begin(), texts[0].end(), '\n'));
  state.counters["diagnostics"] = double(published);
}

void BM_DidChangeToDiagnostics(benchmark::State& state) {
  did_change_to_diagnostics(state, int(state.range(0)), int(state.range(1)));
}
BENCHMARK(BM_DidChangeToDiagnostics)
    ->ArgNames({"lines", "errors"})
    ->Args({2000, 0})
    ->Args({5000, 0})
    ->Args({2000, 200})
    ->Args({5000, 200})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// A workspace of `files` modules in ten directories, each importing its neighbour.
std::filesystem::path generated_workspace(int files) {
  std::filesystem::path root = std::filesystem::temp_directory_path() / ("kiv-bench-ws-" + std::to_string(::getpid()));
  // Clears what an earlier process with the same id may have left behind.
  std::filesystem::remove_all(root);
  for (int n = 0; n < files; ++n) {
    std::filesystem::path dir = root / ("pkg" + std::to_string(n % 10));
    std::filesystem::create_directories(dir);
    std::string i = std::to_string(n);
    std::string text = "import { print } from \"std/io\"\n";
    // The imported module is ten back and so shares the last digit and the directory, which makes
    // "./m" resolve: m25 and m15 are both in pkg5. The first ten import no neighbour, and m995
    // heads a chain of 99 imports down to m5.
    if (n >= 10) text += "import { value" + std::to_string(n - 10) + " } from \"./m" + std::to_string(n - 10) + "\"\n";
    text += "\n// The " + i + "th value.\nexport val value" + i + " = " + i + "\n";
    text += "export type Shape" + i + " = { \"id\": Int32, \"name\": String }\n";
    for (int f = 0; f < 8; ++f)
      text += "export val f" + i + "_" + std::to_string(f) + " = (x: Int32): Int32 => x + value" + i + "\n";
    text += "print(value" + i + ")\n";
    // The temporary stream is flushed and closed at the end of the statement, so each file is
    // complete before a session starts.
    std::ofstream(dir / ("m" + i + ".kiv")) << text;
  }
  return root;
}

// The library may call this more than once while it settles the number of iterations; each call
// writes the workspace anew and removes it, outside the measured time.
void BM_InitializeWorkspace(benchmark::State& state) {
  std::filesystem::path root = generated_workspace(int(state.range(0)));
  Json params = {{"rootUri", "file://" + root.string()}, {"capabilities", Json::object()}};
  std::vector<double> ms;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // A new session for each iteration, so its construction is what gets timed. It is destroyed at
    // the end of the loop body, after the clock was read, so shutting down is not counted.
    Session session(params);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    ms.push_back(took.count() * 1000);
  }
  // Must follow the loop, since each new session is pointed at this directory.
  std::filesystem::remove_all(root);
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p95_ms"] = percentile(ms, 0.95);
  state.counters["files"] = double(state.range(0));
}
BENCHMARK(BM_InitializeWorkspace)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) { return kiv::bench::run_benchmarks_as_the_server_runs(argc, argv); }
