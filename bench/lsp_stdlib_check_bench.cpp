// Checking the core standard-library modules as an analysis does: a user file that
// imports one module resolves, parses and checks it and everything it imports, since
// no checked module is cached. The peer is parsing the same module texts alone, so
// the ratio of the two says what checking adds on top of the front end.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kiv/lsp/check_step.hpp"
#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/stdlib.hpp"

namespace {

const std::vector<std::string> CORE = {"io", "json", "string", "number", "array", "iter", "object", "math"};
// The standard-library modules each core module reaches through its imports, itself last.
const std::vector<std::vector<std::string>> CLOSURE = {
    {"io"},  {"json"}, {"iter", "string"}, {"number"}, {"iter", "array"}, {"iter"}, {"iter", "array", "object"},
    {"math"}};

std::string importer_of(const std::vector<std::string>& modules) {
  std::string text;
  for (const auto& m : modules) text += "import { probe_" + m + " } from \"std/" + m + "\"\n";
  return text;
}

void check_importer(benchmark::State& state, const std::vector<std::string>& modules) {
  kiv::lsp::ParsedText user = kiv::lsp::parse_text(importer_of(modules));
  for (auto _ : state) {
    auto outcome = kiv::lsp::check_document(user.program, ".");
    benchmark::DoNotOptimize(outcome);
  }
}

void parse_texts(benchmark::State& state, const std::vector<std::string>& modules) {
  std::vector<std::string_view> texts;
  std::size_t bytes = 0;
  for (const auto& m : modules) {
    texts.push_back(*kiv::lsp::std_module_source("std/" + m));
    bytes += texts.back().size();
  }
  for (auto _ : state)
    for (auto text : texts) {
      auto parsed = kiv::lsp::parse_text(text);
      benchmark::DoNotOptimize(parsed);
    }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_CheckModule(benchmark::State& state) {
  check_importer(state, {CORE[state.range(0)]});
  state.SetLabel("std/" + CORE[state.range(0)]);
}
BENCHMARK(BM_CheckModule)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

void BM_ParseModuleClosure(benchmark::State& state) {
  parse_texts(state, CLOSURE[state.range(0)]);
  state.SetLabel("std/" + CORE[state.range(0)]);
}
BENCHMARK(BM_ParseModuleClosure)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// A user file that imports from all eight: the whole closure, each module checked once.
void BM_CheckAllEight(benchmark::State& state) { check_importer(state, CORE); }
BENCHMARK(BM_CheckAllEight)->Unit(benchmark::kMillisecond);

void BM_ParseAllEight(benchmark::State& state) { parse_texts(state, CORE); }
BENCHMARK(BM_ParseAllEight)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
