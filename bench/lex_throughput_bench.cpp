// Lexer throughput, warm, on generated Kiv of 1 MiB and 10 MiB (target: 200 MB/s
// or more), in two flavours: all ASCII, and the same code with non-ASCII names,
// string contents and comments, where spans and columns count characters.

#include <benchmark/benchmark.h>

#include <string>

#include "kiv/lex/lexer.hpp"

namespace {

std::string generate_source(std::size_t target_bytes, bool non_ascii) {
  const std::string name = non_ascii ? "gr\u00f6\u00dfe" : "grosse";
  const std::string mark = non_ascii ? "\u2713" : "\\u{2713}";
  const std::string dash = non_ascii ? "\u2014" : "-";
  std::string out;
  out.reserve(target_bytes + 1024);
  for (int i = 0; out.size() < target_bytes; ++i) {
    const std::string n = std::to_string(i);
    out += "// Block " + n + " " + dash + " generated code.\n";
    out += "export val compute" + n + " = (items: Int32[], limit: Int64): Int64 =>\n";
    out += "  val total = items.reduce((acc, x) => acc + x * 2, 0)\n";
    out += "  var " + name + " = 0x1F + 1_000u16 - 3.5e2\n";
    out += "  val label = \"item ${n} of ${limit}: " + mark + "\\n\"\n";
    out += "  if total > limit && " + name + " != -1\n";
    out += "    then match total\n";
    out += "      is Int64 when total >= 10 => { \"k\": [total, " + name + "] }\n";
    out += "      else => null\n";
    out += "    else total ?? 0  // fallback " + dash + " none\n\n";
  }
  return out;
}

// Arguments: size in MiB, then 1 for the non-ASCII flavour.
void BM_LexGeneratedFile(benchmark::State& state) {
  const std::string source = generate_source(static_cast<std::size_t>(state.range(0)) << 20, state.range(1) != 0);
  for (auto _ : state) {
    kiv::lex::LexedSource lexed = kiv::lex::lex(source);
    benchmark::DoNotOptimize(lexed.tokens.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_LexGeneratedFile)
    ->ArgNames({"MiB", "non_ascii"})
    ->ArgsProduct({{1, 10}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
