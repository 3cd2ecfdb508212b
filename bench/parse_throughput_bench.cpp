// Lexer + parser throughput on about 1 MB of generated Kiv (target: 50 MB/s).
#include <benchmark/benchmark.h>

#include <string>

#include "kiv/lex/lexer.hpp"
#include "kiv/parse/parser.hpp"
#include "kiv_sources.hpp"

namespace {

using kiv::bench::dense_source;

// A diagnostic ends the run as an error, so a speed is reported only for input that parses without
// complaint.
void BM_LexAndParse(benchmark::State& state) {
  // Asks for 1 << 20 = 1048576 bytes, built before the loop so that generating the text is not
  // timed.
  std::string text = dense_source(1 << 20);
  for (auto _ : state) {
    kiv::parse::ParseResult r = kiv::parse::parse_text(text);
    if (!r.diagnostics.empty()) {
      state.SkipWithError(r.diagnostics.front().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(r.program.stmts.items);
  }
  // Total bytes over all iterations, which the library divides by the elapsed time to report bytes
  // per second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LexAndParse)->Unit(benchmark::kMillisecond);

// The parser's share: lexing happens outside the timed region.
void BM_ParseOnly(benchmark::State& state) {
  std::string text = dense_source(1 << 20);
  for (auto _ : state) {
    state.PauseTiming();
    // parse_source takes the lexed source by move, so each iteration needs a fresh one; the paused
    // timer keeps that lexing out of the result.
    kiv::lex::LexedSource src = kiv::lex::lex(text);
    state.ResumeTiming();
    kiv::parse::ParseResult r = kiv::parse::parse_source(std::move(src));
    benchmark::DoNotOptimize(r.program.stmts.items);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

void BM_LexOnly(benchmark::State& state) {
  std::string text = dense_source(1 << 20);
  for (auto _ : state) {
    kiv::lex::LexedSource src = kiv::lex::lex(text);
    // Making the token pointer observable keeps the compiler from dropping work whose result is
    // otherwise unused.
    benchmark::DoNotOptimize(src.tokens.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LexOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
