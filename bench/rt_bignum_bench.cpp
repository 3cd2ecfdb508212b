// A loop of big-integer multiplications computing 5000!, through the runtime's
// BigInt exports (each step a new value, the old one released, as a Kiv
// program runs it) against the same loop on GMP in place, taking turns in
// one run. The cost of interest is per operation: each multiply is cheap.
#include <gmp.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kiv/runtime.h"
#include "rt_peer_timing.hpp"

namespace {

using namespace kiv::bench_timing;

constexpr int N = 5000;
constexpr int LOOPS = 20;  // factorials per timed sample

TaggedVal* kiv_factorial() {
  TaggedVal* acc = kiv_bignum_one();
  for (int64_t k = 2; k <= N; ++k) {
    TaggedVal* f = kiv_bignum_from_int64(k);
    TaggedVal* next = kiv_bignum_mul(acc, f);
    kiv_tagged_release(f);
    kiv_tagged_release(acc);
    acc = next;
  }
  return acc;
}

void gmp_factorial(mpz_t acc) {
  mpz_t f;
  mpz_init(f);
  mpz_set_ui(acc, 1);
  for (unsigned long k = 2; k <= N; ++k) {
    mpz_set_ui(f, k);
    mpz_mul(acc, acc, f);
  }
  mpz_clear(f);
}

bool same_results() {
  TaggedVal* ours = kiv_factorial();
  KivString* text = kiv_bignum_to_string(ours);
  mpz_t peer;
  mpz_init(peer);
  gmp_factorial(peer);
  char* peer_text = mpz_get_str(nullptr, 10, peer);
  bool same = std::strlen(peer_text) == text->length && std::memcmp(peer_text, text->bytes, text->length) == 0;
  void (*gmp_free)(void*, size_t);
  mp_get_memory_functions(nullptr, nullptr, &gmp_free);
  gmp_free(peer_text, std::strlen(peer_text) + 1);
  mpz_clear(peer);
  kiv_string_release(text);
  kiv_tagged_release(ours);
  return same;
}

}  // namespace

int main() {
  report_load();
  if (!same_results()) {
    std::printf("5000! differs from GMP's\n");
    return 1;
  }
  mpz_t acc;
  mpz_init(acc);
  PairTimes t = interleaved(
      [] {
        for (int i = 0; i < LOOPS; ++i) kiv_tagged_release(kiv_factorial());
      },
      [&] {
        for (int i = 0; i < LOOPS; ++i) gmp_factorial(acc);
      },
      [] {}, 9);
  mpz_clear(acc);
  std::printf("%d x 5000! (%d multiplies each), cold = first round\n", LOOPS, N - 1);
  report_pair("5000! loop", "GMP mpz_mul", t);
  report_load();
}
