// Folding ranges, selection ranges and formatting on one statement that is a
// long chain: `val a = f()()…()` with N calls and `val a = 1 + 1 + … + 1` with
// N terms. The tree of such a chain is as deep as the chain is long, so work
// done again per level grows with the square of N; each size beside four times
// it shows the growth (about 4x per step when linear, 16x when quadratic).
// The analysis is made once per size; the requests reuse it, as the server's
// handlers do for one version of a document. Everything runs on the stack the
// handlers get.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/folding_ranges.hpp"
#include "kiv/lsp/formatting.hpp"
#include "kiv/lsp/jsonrpc/endpoint.hpp"
#include "kiv/lsp/selection_ranges.hpp"

namespace {

std::string call_chain(int n) {
  std::string text = "val a = f";
  for (int i = 0; i < n; ++i) text += "()";
  return text + "\n";
}

std::string sum_chain(int n) {
  std::string text = "val a = 1";
  for (int i = 1; i < n; ++i) text += " + 1";
  return text + "\n";
}

using kiv::lsp::jsonrpc::run_on_large_stack;

kiv::lsp::Analysis analysis_of(const std::string& text) {
  std::optional<kiv::lsp::Analysis> out;
  run_on_large_stack([&] { out.emplace(kiv::lsp::analyze(text, std::nullopt)); });
  return std::move(*out);
}

std::string chain(benchmark::State& state) {
  return state.range(1) ? sum_chain(int(state.range(0))) : call_chain(int(state.range(0)));
}

void label(benchmark::State& state, const std::string& text) {
  state.SetLabel(state.range(1) ? "terms" : "calls");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_FoldingRanges(benchmark::State& state) {
  std::string text = chain(state);
  kiv::lsp::Analysis analysis = analysis_of(text);
  for (auto _ : state) run_on_large_stack([&] { benchmark::DoNotOptimize(kiv::lsp::folding_ranges(analysis)); });
  label(state, text);
}

// At the start, in the middle and at the end of the chain.
void BM_SelectionRanges(benchmark::State& state) {
  std::string text = chain(state);
  kiv::lsp::Analysis analysis = analysis_of(text);
  uint32_t end = uint32_t(text.size() - 1);
  std::vector<kiv::lsp::Position> positions = {{0, 8}, {0, end / 2}, {0, end}};
  for (auto _ : state)
    run_on_large_stack([&] { benchmark::DoNotOptimize(kiv::lsp::selection_ranges(analysis, positions)); });
  label(state, text);
}

void BM_Formatting(benchmark::State& state) {
  std::string text = chain(state);
  for (auto _ : state) run_on_large_stack([&] { benchmark::DoNotOptimize(kiv::lsp::whole_document_edit(text)); });
  label(state, text);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {8000, 32000}) b->Args({n, 0});
  for (int64_t n : {4000, 16000}) b->Args({n, 1});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_FoldingRanges)->Apply(sizes);
BENCHMARK(BM_SelectionRanges)->Apply(sizes);
BENCHMARK(BM_Formatting)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
