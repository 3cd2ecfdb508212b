// Lexer + parser throughput on about 1 MB of generated Kiv (target: 50 MB/s).
#include <benchmark/benchmark.h>

#include <string>

#include "kiv/lex/lexer.hpp"
#include "kiv/parse/parser.hpp"

namespace {

std::string module_chunk(int i) {
  std::string n = std::to_string(i);
  return "import { map" + n + ", filter as f" + n + " } from \"std/iter\"\n"
         "type Shape" + n + " =\n"
         "  | { \"kind\": \"circle\", \"r\": Float64 }\n"
         "  | { \"kind\": \"rect\", \"w\": Float64, \"h\": Float64 }\n"
         "export val area" + n + " = (s: Shape" + n + "): Float64 =>\n"
         "  match s\n"
         "    is { \"kind\": \"circle\", \"r\": r } => 3.14159 * r * r\n"
         "    is { \"kind\": \"rect\", \"w\": w, \"h\": h } => w * h\n"
         "    else => 0.0\n"
         "var total" + n + ": Int64 = 0\n"
         "val items" + n + " = [1, 2, 3, ...rest, { \"a\": x ?? 1, b }]\n"
         "val label" + n + " = if total" + n + " > 10 && ready then \"big ${total" + n +
         "}\" else \"small\"\n"
         "val sum" + n + " = items" + n + "\n"
         "  .map(x => x * 2 + offset)\n"
         "  .filter((x) => x % 3 != 0 || x << 1 == 4)\n"
         "  .reduce((acc, x) =>\n"
         "    val next = acc + x\n"
         "    next, 0)\n"
         "xs[i] = !done\n";
}

std::string generated_source(std::size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) text += module_chunk(i);
  return text;
}

void BM_LexAndParse(benchmark::State& state) {
  std::string text = generated_source(1 << 20);
  for (auto _ : state) {
    kiv::parse::ParseResult r = kiv::parse::parse_text(text);
    if (!r.diagnostics.empty()) {
      state.SkipWithError(r.diagnostics.front().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(r.program.stmts.items);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LexAndParse)->Unit(benchmark::kMillisecond);

// The parser's share: lexing happens outside the timed region.
void BM_ParseOnly(benchmark::State& state) {
  std::string text = generated_source(1 << 20);
  for (auto _ : state) {
    state.PauseTiming();
    kiv::lex::LexedSource src = kiv::lex::lex(text);
    state.ResumeTiming();
    kiv::parse::ParseResult r = kiv::parse::parse_source(std::move(src));
    benchmark::DoNotOptimize(r.program.stmts.items);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

void BM_LexOnly(benchmark::State& state) {
  std::string text = generated_source(1 << 20);
  for (auto _ : state) {
    kiv::lex::LexedSource src = kiv::lex::lex(text);
    benchmark::DoNotOptimize(src.tokens.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LexOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
