// The large replies of the 5,000-line document that imports eight standard-library
// modules, each encoded both ways in one run: through the DOM (to_json, dump, free:
// how replies were sent before) and written straight from the typed structs (how
// they are sent now). Each figure is printed beside its peer with the ratio; the
// feature's own time is printed too, so the whole request is feature + encoding.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "kiv/lsp/completion.hpp"
#include "kiv/lsp/features/completion/module_types.hpp"
#include "kiv/lsp/features/prelude.hpp"
#include "kiv/lsp/formatting.hpp"
#include "kiv/lsp/inlay_hints.hpp"
#include "kiv/lsp/protocol_text.hpp"
#include "kiv/lsp/semantic_tokens.hpp"
#include "kiv/lsp/workspace_index.hpp"
#include "kiv/lsp/workspace_state.hpp"
#include "lsp_std_document.hpp"
#include "percentile.hpp"

namespace {

using kiv::bench::percentile;
namespace lsp = kiv::lsp;

constexpr int kLines = 5000;

const std::string& document_text(bool with_errors) {
  static const std::string clean = kiv::bench::generated_document(kLines, 0, 1) + "val x = ";
  static const std::string errors = kiv::bench::generated_document(kLines, 200, 1);
  return with_errors ? errors : clean;
}

// The first call analyses both texts, whichever flag it gets; later calls only pick a reference.
const lsp::Analysis& document(bool with_errors) {
  static const lsp::Analysis clean = lsp::analyze(document_text(false), std::nullopt);
  static const lsp::Analysis errors = lsp::analyze(document_text(true), std::nullopt);
  return with_errors ? errors : clean;
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Times `make` once per iteration, then both encodings of its value.
template <class Make>
void both_encodings(benchmark::State& state, Make make) {
  std::vector<double> feature, dom, text;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto value = make();
    feature.push_back(ms_since(start));

    start = std::chrono::steady_clock::now();
    {
      // The temporary Json dies with this statement and the string with the block, so freeing both
      // is part of the DOM time.
      std::string dumped = kiv::lsp::jsonrpc::dump_json(lsp::Json(value));
      benchmark::DoNotOptimize(dumped.data());
    }
    dom.push_back(ms_since(start));

    start = std::chrono::steady_clock::now();
    {
      // The same value is encoded again, and this block too ends before the clock is read, so both
      // sides pay for their own clean-up.
      lsp::JsonWriter w;
      write_json(w, value);
      std::string written = std::move(w).take().text;
      bytes = written.size();
      benchmark::DoNotOptimize(written.data());
    }
    text.push_back(ms_since(start));
    // The library wants seconds, and the DOM time is left out because it is only the peer: 3 ms of
    // feature and 2 ms of text count as 0.005.
    state.SetIterationTime((feature.back() + text.back()) / 1000);
  }
  state.counters["feature_p50_ms"] = percentile(feature, 0.50);
  state.counters["dom_p50_ms"] = percentile(dom, 0.50);
  state.counters["text_p50_ms"] = percentile(text, 0.50);
  state.counters["dom_p95_ms"] = percentile(dom, 0.95);
  state.counters["text_p95_ms"] = percentile(text, 0.95);
  // A ratio of medians, above 1 when the direct writer is faster: 12 ms against 3 ms prints 4.
  state.counters["dom/text_p50"] = percentile(dom, 0.50) / percentile(text, 0.50);
  state.counters["kbytes"] = double(bytes) / 1024;
}

void BM_SemanticTokens(benchmark::State& s) {
  both_encodings(s, [] { return lsp::semantic_tokens(document(false)); });
}

void BM_InlayHints(benchmark::State& s) {
  both_encodings(s, [] { return lsp::inlay_hints(document(false), {{0, 0}, {100000, 0}}, {true, true}); });
}

void BM_Completion(benchmark::State& s) {
  // Declared before env, which keeps a reference and a pointer into it, so it is destroyed after
  // env.
  lsp::WorkspaceState workspace;
  lsp::CompletionEnvironment env;
  env.uri = "file:///bench/doc.kiv";
  // The return type is spelled out because a deduced one would drop the reference and copy the
  // vector.
  env.prelude = [&workspace]() -> const std::vector<lsp::PreludeEntry>& { return workspace.prelude(); };
  env.with_index = [](const std::function<void(const lsp::ModuleIndex&)>& use) { use(lsp::ModuleIndex{}); };
  env.module_types = &workspace.module_types();
  // Fetched before the timed loop, so the analysis is not counted as completion time.
  const lsp::Analysis& analysis = document(false);
  lsp::Position end = analysis.index.end();
  both_encodings(s, [&] { return lsp::completion(analysis, end, analysis.index, env); });
}

void BM_PublishedDiagnostics(benchmark::State& s) {
  // The lambda returns by value, so once the analysis exists the feature time is the cost of
  // copying its diagnostics.
  both_encodings(s, [] { return document(true).diagnostics; });
}

void BM_FormattingEdit(benchmark::State& s) {
  both_encodings(s, [] { return std::vector<lsp::TextEdit>{*lsp::whole_document_edit(document_text(true))}; });
}

// Manual time makes the library use the figure set in both_encodings; its own clock would count
// the DOM encoding as well.
#define REPLY_BENCH(fn) BENCHMARK(fn)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0)
REPLY_BENCH(BM_SemanticTokens);
REPLY_BENCH(BM_InlayHints);
REPLY_BENCH(BM_Completion);
REPLY_BENCH(BM_PublishedDiagnostics);
REPLY_BENCH(BM_FormattingEdit);

}  // namespace

BENCHMARK_MAIN();
