// Checking a generated program of N lines; the time per line should stay flat
// from 5,000 to 10,000 lines. Generic type declarations get their own series:
// 20,000 of them should take at most four times as long as 5,000.

#include <benchmark/benchmark.h>

#include <string>

#include "kiv/check/module_check.hpp"
#include "kiv/parse/parser.hpp"

namespace {

// Fourteen-line groups of functions, calls, member calls, overloads, callbacks,
// arrays, blocks and operators.
std::string generate(int lines) {
  std::string out;
  int groups = lines / 14;
  for (int i = 0; i < groups; ++i) {
    std::string n = std::to_string(i);
    out += "val add" + n + " = (a: Int32, b: Int32 = 1): Int32 => a + b * 2\n";
    out += "val pick" + n + " = <T>(x: T, y: T): T => x\n";
    out += "val v" + n + " = add" + n + "(" + n + ", 3)\n";
    out += "val w" + n + " = pick" + n + "(\"a\", \"b\")\n";
    out += "var acc" + n + " = [v" + n + ", 2, 3]\n";
    out += "val blk" + n + " =\n";
    out += "  val t = v" + n + " & 7\n";
    out += "  t << 1\n";
    out += "val show" + n + " = (x: Int32) => x\n";
    out += "val show" + n + " = (x: String) => 0\n";
    out += "val s" + n + " = show" + n + "(v" + n + ") + show" + n + "(w" + n + ")\n";
    out += "val ap" + n + " = <T, U>(x: T, f: (T, Int32) => U): U => f(x, 0)\n";
    out += "val m" + n + " = ap" + n + "(v" + n + ", (x) => x + 1)\n";
    out += "val c" + n + " = v" + n + ".add" + n + "(2).add" + n + "()\n";
  }
  return out;
}

void BM_CheckProgram(benchmark::State& state) {
  std::string src = generate(static_cast<int>(state.range(0)));
  kiv::parse::ParseResult parsed = kiv::parse::parse_text(src);
  for (auto _ : state) {
    kiv::check::ModuleCheck result = kiv::check::check_module(parsed.program, {});
    benchmark::DoNotOptimize(result);
  }
  state.counters["lines"] = static_cast<double>(state.range(0));
  state.counters["us_per_line"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_CheckProgram)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

// N generic record declarations, each naming the one before it, and a value of the last.
std::string generate_generic_decls(int count) {
  std::string out = "type G0<T> = { \"value\": T }\n";
  for (int i = 1; i < count; ++i) {
    std::string n = std::to_string(i), prev = std::to_string(i - 1);
    out += "type G" + n + "<T, U> = { \"key\": T, \"value\": U, \"prev\": G" + prev + "<T> | Null }\n";
  }
  out += "val last: G" + std::to_string(count - 1) + "<String, Int32> = { \"key\": \"k\", \"value\": 1, \"prev\": null }\n";
  return out;
}

void BM_CheckGenericTypeDecls(benchmark::State& state) {
  std::string src = generate_generic_decls(static_cast<int>(state.range(0)));
  kiv::parse::ParseResult parsed = kiv::parse::parse_text(src);
  for (auto _ : state) {
    kiv::check::ModuleCheck result = kiv::check::check_module(parsed.program, {});
    benchmark::DoNotOptimize(result);
  }
  state.counters["decls"] = static_cast<double>(state.range(0));
  state.counters["us_per_decl"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_CheckGenericTypeDecls)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
