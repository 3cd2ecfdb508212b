// Lexer throughput on a generated Kiv file of about 1 MB (target: 200 MB/s or more).

#include <benchmark/benchmark.h>

#include <string>

#include "kiv/lex/lexer.hpp"

namespace {

std::string generate_source(std::size_t target_bytes) {
  std::string out;
  out.reserve(target_bytes + 1024);
  for (int i = 0; out.size() < target_bytes; ++i) {
    const std::string n = std::to_string(i);
    out += "// Block " + n + " of generated code.\n";
    out += "export val compute" + n + " = (items: Int32[], limit: Int64): Int64 =>\n";
    out += "  val total = items.reduce((acc, x) => acc + x * 2, 0)\n";
    out += "  var count = 0x1F + 1_000u16 - 3.5e2\n";
    out += "  val label = \"item ${n} of ${limit}: \\u{2713}\\n\"\n";
    out += "  if total > limit && count != -1\n";
    out += "    then match total\n";
    out += "      is Int64 when total >= 10 => { \"k\": [total, count] }\n";
    out += "      else => null\n";
    out += "    else total ?? 0  // fallback\n\n";
  }
  return out;
}

void BM_LexGeneratedFile(benchmark::State& state) {
  const std::string source = generate_source(1 << 20);
  for (auto _ : state) {
    kiv::lex::LexedSource lexed = kiv::lex::lex(source);
    benchmark::DoNotOptimize(lexed.tokens.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_LexGeneratedFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
