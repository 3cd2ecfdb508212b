// Formatter throughput on 1 MiB and 10 MiB of generated Kiv (target: 10 MB/s
// at 10 MiB), with lexing and parsing alone as the peer, the time for deeply
// nested calls, and small statements after a large one. The cold figures,
// beside `luac -p`, come from parse_front_end_bench.
#include <benchmark/benchmark.h>

#include <string>

#include "kiv/parse/formatter.hpp"
#include "kiv/parse/parser.hpp"
#include "kiv_sources.hpp"

namespace {

std::string generated_source(std::size_t bytes) { return kiv::bench::dense_source(bytes, /*untidy=*/true); }

void format_each_iteration(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    kiv::parse::FormatResult r = kiv::parse::format_source(text);
    if (!r.ok) {
      state.SkipWithError(r.diagnostics.front().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(r.text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Format(benchmark::State& state) {
  std::string text = generated_source(static_cast<std::size_t>(state.range(0)) << 20);
  format_each_iteration(state, text);
}
BENCHMARK(BM_Format)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The same text once formatted, as a save formats it again.
void BM_FormatFormatted(benchmark::State& state) {
  std::string text = generated_source(static_cast<std::size_t>(state.range(0)) << 20);
  text = kiv::parse::format_source(text).text;
  format_each_iteration(state, text);
}
BENCHMARK(BM_FormatFormatted)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_LexAndParsePeer(benchmark::State& state) {
  std::string text = generated_source(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    kiv::parse::ParseResult r = kiv::parse::parse_text(text);
    benchmark::DoNotOptimize(r.program.stmts.items);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LexAndParsePeer)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// One large statement, then many small ones: what the large one leaves behind
// must not be paid for again by every statement after it.
void BM_FormatAfterALargeStatement(benchmark::State& state) {
  std::string text = "val big = [\n";
  for (int i = 0; i < 30000; ++i) text += "  f" + std::to_string(i) + "(g(a, b), [h(x), h(y)]),\n";
  text += "  0\n]\n";
  for (int i = 0; i < 100000; ++i) text += "val v" + std::to_string(i) + " = f(x" + std::to_string(i) + ")\n";
  format_each_iteration(state, text);
}
BENCHMARK(BM_FormatAfterALargeStatement)->Unit(benchmark::kMillisecond);

// Calls nested `depth` deep, each with a long first argument so that every
// level tries the one-line, nested and hugged layouts.
void BM_FormatNestedCalls(benchmark::State& state) {
  std::string call = "x";
  for (int i = 0; i < state.range(0); ++i) call = "fnname(argument_" + std::to_string(i) + ", " + call + ")";
  std::string lambdas = "x";
  for (int i = 0; i < state.range(0); ++i) lambdas = "g(a, (y) => {\"k\": " + lambdas + ", \"j\": 1, \"m\": 2})";
  std::string text = "val v = " + call + "\nval w = " + lambdas + "\n";
  for (auto _ : state) {
    kiv::parse::FormatResult r = kiv::parse::format_source(text);
    benchmark::DoNotOptimize(r.text.data());
  }
}
BENCHMARK(BM_FormatNestedCalls)->Arg(10)->Arg(30)->Unit(benchmark::kMicrosecond);

// Lambdas nested `depth` deep, each the only argument of a call, around a list
// of 4,000 names: every level hugs its lambda, and a level that also printed
// it one indent deeper doubled the indents the levels below were printed at.
void BM_FormatNestedLambdasAroundAList(benchmark::State& state) {
  std::string value = "[\n";
  for (int i = 0; i < 4000; ++i) value += "  item" + std::to_string(i) + (i + 1 < 4000 ? ",\n" : "\n");
  value += "]";
  for (int i = 0; i < state.range(0); ++i) value = "f((a) => " + value + ")";
  const std::string text = "val v = " + value + "\n";
  for (auto _ : state) {
    kiv::parse::FormatResult r = kiv::parse::format_source(text);
    benchmark::DoNotOptimize(r.text.data());
  }
}
BENCHMARK(BM_FormatNestedLambdasAroundAList)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
