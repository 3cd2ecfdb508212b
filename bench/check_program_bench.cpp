// Checking a generated program of N lines; the time per line should stay flat
// from 5,000 to 10,000 lines. Generic type declarations get their own series:
// 20,000 of them should take at most four times as long as 5,000. Tagged
// unions of 2,000 and 8,000 members get a series too: their members were once
// compared pairwise, sixteen times the time for four times the members.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "kiv/check/module_check.hpp"
#include "kiv/parse/parser.hpp"
#include "percentile.hpp"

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
  state.counters["us_per_line"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CheckProgram)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

// N generic record declarations in chains of ten: each names the one before it
// with both its arguments, the first of a chain names G0. A value of the last
// one closes the program, which checks without a diagnostic.
std::string generate_generic_decls(int count) {
  std::string out = "type G0<T> = { \"value\": T }\n";
  for (int i = 1; i < count; ++i) {
    std::string n = std::to_string(i), prev = i % 10 == 1 ? "0<T>" : std::to_string(i - 1) + "<T, U>";
    out += "type G" + n + "<T, U> = { \"key\": T, \"value\": U, \"prev\": G" + prev + " | Null }\n";
  }
  std::string last = std::to_string(count - 1);
  out += "val last: G" + last +
         "<String, Int32> = { \"key\": \"k\", \"value\": 1, \"prev\": { \"key\": \"j\", \"value\": 2, \"prev\": null } "
         "}\n";
  return out;
}

// A tagged union of `count` records, forty values spread over its members,
// and a match on the tag.
std::string generate_tagged_union(int count) {
  std::string out = "type T = { \"kind\": \"k0\", \"value\": Int32 }";
  for (int i = 1; i < count; ++i) out += " | { \"kind\": \"k" + std::to_string(i) + "\", \"value\": Int32 }";
  out += "\nval xs: T[] = [{ \"kind\": \"k0\", \"value\": 0 }";
  for (int k = 1; k < 40; ++k)
    out += ", { \"kind\": \"k" + std::to_string(k * count / 40) + "\", \"value\": 1 }";
  out += "]\nval f = (x: T): Int32 =>\n  match x\n    is { \"kind\": \"k1\" } => 1\n    else => 0\n";
  return out;
}

// The parse of a generated program that checks without a diagnostic.
kiv::parse::ParseResult parse_generated(std::string (*generate)(int), int count) {
  static std::map<std::pair<std::string (*)(int), int>, std::string> sources;  // the parse refers to its text
  auto [it, fresh] = sources.try_emplace({generate, count});
  if (fresh) it->second = generate(count);
  const std::string& src = it->second;
  kiv::parse::ParseResult parsed = kiv::parse::parse_text(src);
  kiv::check::ModuleCheck first = kiv::check::check_module(parsed.program, {});
  if (!parsed.diagnostics.empty() || !first.diagnostics.empty()) {
    const kiv::Diagnostic& d = parsed.diagnostics.empty() ? first.diagnostics.front() : parsed.diagnostics.front();
    std::fprintf(stderr, "generated program does not check: %s at %u\n", d.message.c_str(), d.span.start);
    std::exit(1);
  }
  return parsed;
}

// What a server waits for on each edit: the check with its result, and
// letting go of that result when the next one replaces it.
double seconds_to_check(const kiv::parse::Program& program) {
  auto start = std::chrono::steady_clock::now();
  {
    kiv::check::ModuleCheck result = kiv::check::check_module(program, {});
    benchmark::DoNotOptimize(result);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool generic_decls_ran = false;

void BM_CheckGenericTypeDecls(benchmark::State& state) {
  kiv::parse::ParseResult parsed = parse_generated(generate_generic_decls, static_cast<int>(state.range(0)));
  generic_decls_ran = true;
  for (auto _ : state) benchmark::DoNotOptimize(seconds_to_check(parsed.program));
  state.counters["decls"] = static_cast<double>(state.range(0));
  state.counters["us_per_decl"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CheckGenericTypeDecls)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_CheckTaggedUnion(benchmark::State& state) {
  kiv::parse::ParseResult parsed = parse_generated(generate_tagged_union, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(seconds_to_check(parsed.program));
  state.counters["members"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_CheckTaggedUnion)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// Writes a buffer larger than the last-level cache, so that the next check
// finds none of its data there, as after other work between two edits.
void empty_cache() {
  static std::vector<char> other(64u << 20);
  for (std::size_t i = 0; i < other.size(); i += 64) other[i] = static_cast<char>(other[i] + 1);
  benchmark::ClobberMemory();
}

// The median time of the large checks over that of the small ones. The two
// sizes take turns, four small checks to a large one, so both meet the same
// load on a shared machine.
double interleaved_ratio(const kiv::parse::Program& small, const kiv::parse::Program& large, bool cold) {
  std::vector<double> small_times, large_times;
  for (int round = 0; round < 30; ++round) {
    for (int i = 0; i < 4; ++i) {
      if (cold) empty_cache();
      small_times.push_back(seconds_to_check(small));
    }
    if (cold) empty_cache();
    large_times.push_back(seconds_to_check(large));
  }
  return kiv::bench::percentile(large_times, 0.5) / kiv::bench::percentile(small_times, 0.5);
}

// Four times the declarations should take at most four times as long. Checked
// again and again, the small program's data stay in the cache between checks
// and the large one's do not; with the cache emptied before each check, the
// ratio shows the checker's own growth.
void print_generic_decl_ratio() {
  if (!generic_decls_ran) return;
  kiv::parse::ParseResult small = parse_generated(generate_generic_decls, 5000),
                          large = parse_generated(generate_generic_decls, 20000);
  std::printf("generic type declarations: 20000/5000 time ratio %.2f (medians of 120 and 30 interleaved checks)\n",
              interleaved_ratio(small.program, large.program, false));
  std::printf("the same, the cache emptied before each check: ratio %.2f\n",
              interleaved_ratio(small.program, large.program, true));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_generic_decl_ratio();
  return 0;
}
