// Request latency of semantic tokens, inlay hints and folding ranges on generated
// documents of 1,000 and 5,000 lines, through a whole server session. Each request
// reuses the version's analysis, so the figures are the feature's own work plus the
// round trip; hover at the same size is that round trip's floor. The two sizes
// side by side show whether the work grows with the document, not faster; the
// in-process runs time the feature functions without the JSON of the protocol.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lsp_bench_main.hpp"
#include "kiv/lsp/folding_ranges.hpp"
#include "kiv/lsp/inlay_hints.hpp"
#include "kiv/lsp/semantic_tokens.hpp"
#include "lsp_bench_session.hpp"

namespace {

using kiv::bench::Json;
using kiv::bench::Session;

// Seven lines a step: a documented function with a typed parameter, unannotated
// vals, a lambda with an untyped parameter, a multi-line call, an emoji string.
std::string document(int lines) {
  std::string text = "import { trim } from \"std/string\"\n";
  text += "val each = (xs: Int32[], f: (Int32) => Int32): Int32[] => xs\n";
  for (int n = 0, at = 2; at < lines; ++n, at += 7) {
    std::string i = std::to_string(n);
    text += "// Step " + i + ", with \"😀\".\n";
    text += "val step" + i + " = (x: Int32): Int32 =>\n";
    text += "  val y = x * " + i + "\n";
    text += "  if y > 100 then y - " + i + " else y * 2\n";
    text += "val items" + i + " = [1, 2, 3].each((v) => step" + i + "(v))\n";
    text += "val label" + i + " = trim(\n  \"  😀 " + i + "  \")\n";
  }
  return text;
}

void run(benchmark::State& state, const std::string& method, Json extra) {
  Session session;
  std::string text = document(int(state.range(0)));
  std::string uri = "file:///bench/features.kiv";
  session.change_and_wait(uri, text, "textDocument/didOpen");
  Json params = {{"textDocument", {{"uri", uri}}}};
  params.update(extra);
  Json first = session.request(method, params)["result"];
  if (first.is_null() || first.empty()) state.SkipWithError("no answer");
  kiv::bench::time_requests(state, session, method, params);
  state.counters["items"] = double(first.is_object() ? first["data"].size() / 5 : first.size());
}

void BM_SemanticTokens(benchmark::State& s) { run(s, "textDocument/semanticTokens/full", Json::object()); }
void BM_InlayHints(benchmark::State& s) {
  run(s, "textDocument/inlayHint",
      {{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 100000}, {"character", 0}}}}}});
}
void BM_FoldingRanges(benchmark::State& s) { run(s, "textDocument/foldingRange", Json::object()); }
void BM_HoverFloor(benchmark::State& s) {
  run(s, "textDocument/hover", {{"position", {{"line", 1}, {"character", 5}}}});
}

// The feature functions alone on one analysis, without the protocol's JSON.
template <class Feature>
void run_in_process(benchmark::State& state, Feature feature) {
  kiv::lsp::Analysis analysis = kiv::lsp::analyze(document(int(state.range(0))), std::nullopt);
  for (auto _ : state) benchmark::DoNotOptimize(feature(analysis));
}
void BM_SemanticTokensInProcess(benchmark::State& s) {
  run_in_process(s, [](const kiv::lsp::Analysis& a) { return kiv::lsp::semantic_tokens(a); });
}
void BM_InlayHintsInProcess(benchmark::State& s) {
  run_in_process(s, [](const kiv::lsp::Analysis& a) {
    return kiv::lsp::inlay_hints(a, {{0, 0}, {100000, 0}}, {true, true});
  });
}
void BM_FoldingRangesInProcess(benchmark::State& s) {
  run_in_process(s, [](const kiv::lsp::Analysis& a) { return kiv::lsp::folding_ranges(a); });
}

#define FEATURE_BENCH(fn) \
  BENCHMARK(fn)->Arg(1000)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0)
FEATURE_BENCH(BM_SemanticTokens);
FEATURE_BENCH(BM_InlayHints);
FEATURE_BENCH(BM_FoldingRanges);
FEATURE_BENCH(BM_HoverFloor);
BENCHMARK(BM_SemanticTokensInProcess)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlayHintsInProcess)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldingRangesInProcess)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return kiv::bench::run_benchmarks_as_the_server_runs(argc, argv); }
