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

#include "lsp_bench_session.hpp"

namespace {

using kiv::bench::percentile;
using kiv::bench::Session;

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
