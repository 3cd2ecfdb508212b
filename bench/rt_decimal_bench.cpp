// Decimal add, mul and div against Python's decimal module, and big-integer
// multiplication against plain GMP, in one run. The Python figures come from
// timeit in a child process and are reported as manual time per operation.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstdio>
#include <string>

#include "kiv/runtime.h"

namespace {

// Times arithmetic on operands that are parsed before the loop, so an iteration pays for one
// operation and for releasing its result, not for parsing. The Python rows do no arithmetic in
// their loops: a child process yields one figure per expression, which is cached and handed to the
// library as manual time. The integer rows build their operands from the same generated digit
// strings, so the runtime and GMP multiply equal numbers at each size.
TaggedVal* dec(const char* text) {
  KivString* s = kiv_string_alloc(uint32_t(std::char_traits<char>::length(text)));
  std::char_traits<char>::copy(reinterpret_cast<char*>(s->bytes), text, s->length);
  TaggedVal* d = kiv_decimal_parse(s);
  kiv_string_release(s);
  return d;
}

// The Python command pastes these texts between single quotes inside a double-quoted shell
// argument, so both sides compute on the same operands and neither text may contain quotes.
const char* kA = "12345.6789012345";
const char* kB = "-987.654321";

void BM_DecimalAdd(benchmark::State& state) {
  TaggedVal *a = dec(kA), *b = dec(kB);
  for (auto _ : state) {
    TaggedVal* r = kiv_decimal_add(a, b);
    benchmark::DoNotOptimize(r);
    kiv_tagged_release(r);
  }
  kiv_tagged_release(a);
  kiv_tagged_release(b);
}

void BM_DecimalMul(benchmark::State& state) {
  TaggedVal *a = dec(kA), *b = dec(kB);
  for (auto _ : state) {
    TaggedVal* r = kiv_decimal_mul(a, b);
    benchmark::DoNotOptimize(r);
    kiv_tagged_release(r);
  }
  kiv_tagged_release(a);
  kiv_tagged_release(b);
}

void BM_DecimalDiv(benchmark::State& state) {
  TaggedVal *a = dec(kA), *b = dec(kB);
  for (auto _ : state) {
    TaggedVal* r = kiv_decimal_div(a, b, 10, 1);
    benchmark::DoNotOptimize(r);
    kiv_tagged_release(r);
  }
  kiv_tagged_release(a);
  kiv_tagged_release(b);
}

// Seconds per operation of `expr` under Python's timeit, or a negative
// number when python3 is unavailable.
double python_seconds_per_op(const std::string& expr) {
  // Python receives expr inside a single-quoted string within the shell's double quotes, so expr
  // must escape its double quotes for the shell and hold no single quotes. timeit returns the
  // total for n runs, hence the division.
  std::string cmd =
      "python3 -c \"import timeit, decimal; "
      "D = decimal.Decimal; a = D('" +
      std::string(kA) + "'); b = D('" + kB +
      "'); "
      "n = 2000000; print(timeit.timeit('" +
      expr + "', globals=globals(), number=n) / n)\" 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  double v = -1;
  if (std::fscanf(p, "%lf", &v) != 1) v = -1;
  pclose(p);
  return v;
}

void python_bench(benchmark::State& state, const std::string& expr) {
  static double cached[3] = {0, 0, 0};
  // The range argument picks the slot, so each expression needs its own index from 0 to 2. Zero
  // means not yet measured; a failure stays cached as -1, so Python is not started again.
  double& per_op = cached[state.range(0)];
  if (per_op == 0) per_op = python_seconds_per_op(expr);
  if (per_op < 0) {
    state.SkipWithError("python3 not available");
    return;
  }
  for (auto _ : state) state.SetIterationTime(per_op);
}

void BM_PythonDecimalAdd(benchmark::State& s) { python_bench(s, "a + b"); }
void BM_PythonDecimalMul(benchmark::State& s) { python_bench(s, "a * b"); }
void BM_PythonDecimalDiv(benchmark::State& s) {
  python_bench(s, "(a / b).quantize(D(\\\"1e-10\\\"), rounding=decimal.ROUND_HALF_EVEN)");
}

std::string digits(int n, char lead) {
  std::string s(1, lead);
  // The digits after the lead cycle through 0741852963, so digits(4, '7') gives 7074; a nonzero
  // lead keeps the number n digits long.
  for (int i = 1; i < n; ++i) s.push_back(char('0' + (i * 7 + 3) % 10));
  return s;
}

void BM_BigIntMul(benchmark::State& state) {
  std::string da = digits(int(state.range(0)), '7'), db = digits(int(state.range(0)), '3');
  KivString* sa = kiv_string_alloc(uint32_t(da.size()));
  std::char_traits<char>::copy(reinterpret_cast<char*>(sa->bytes), da.data(), da.size());
  KivString* sb = kiv_string_alloc(uint32_t(db.size()));
  std::char_traits<char>::copy(reinterpret_cast<char*>(sb->bytes), db.data(), db.size());
  TaggedVal *a = kiv_bignum_parse(sa), *b = kiv_bignum_parse(sb);
  for (auto _ : state) {
    TaggedVal* r = kiv_bignum_mul(a, b);
    benchmark::DoNotOptimize(r);
    kiv_tagged_release(r);
  }
  kiv_tagged_release(a);
  kiv_tagged_release(b);
  kiv_string_release(sa);
  kiv_string_release(sb);
}

void BM_GmpMul(benchmark::State& state) {
  std::string da = digits(int(state.range(0)), '7'), db = digits(int(state.range(0)), '3');
  mpz_t a, b, r;
  mpz_init_set_str(a, da.c_str(), 10);
  mpz_init_set_str(b, db.c_str(), 10);
  for (auto _ : state) {
    // Setting up and clearing r in each iteration mirrors the runtime's loop, which also obtains
    // and releases one result per product.
    mpz_init(r);
    mpz_mul(r, a, b);
    benchmark::DoNotOptimize(r);
    mpz_clear(r);
  }
  mpz_clear(a);
  mpz_clear(b);
}

}  // namespace

BENCHMARK(BM_DecimalAdd);
BENCHMARK(BM_PythonDecimalAdd)->Arg(0)->UseManualTime()->Iterations(1000);
BENCHMARK(BM_DecimalMul);
BENCHMARK(BM_PythonDecimalMul)->Arg(1)->UseManualTime()->Iterations(1000);
BENCHMARK(BM_DecimalDiv);
BENCHMARK(BM_PythonDecimalDiv)->Arg(2)->UseManualTime()->Iterations(1000);
BENCHMARK(BM_BigIntMul)->Arg(20)->Arg(1000)->Arg(20000);
BENCHMARK(BM_GmpMul)->Arg(20)->Arg(1000)->Arg(20000);

BENCHMARK_MAIN();
