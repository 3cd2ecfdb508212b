// Core runtime costs against the same work done with the C++ library.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "kiv/runtime.h"

namespace {

void BM_BoxReleaseSmallInt(benchmark::State& state) {
  int64_t i = 0;
  for (auto _ : state) {
    // The mask keeps the values in 0 to 1023: after 1023 the counter reaches 1024, and 1024 & 1023
    // is 0 again.
    TaggedVal* v = kiv_box_int64(i++ & 1023);
    benchmark::DoNotOptimize(v);
    kiv_tagged_release(v);
  }
}
BENCHMARK(BM_BoxReleaseSmallInt);

void BM_BoxReleaseLargeInt(benchmark::State& state) {
  // Starts at 1048576 and counts up, so no value falls in the 0 to 1023 range of the small-integer
  // benchmark.
  int64_t i = 1 << 20;
  for (auto _ : state) {
    TaggedVal* v = kiv_box_int64(i++);
    benchmark::DoNotOptimize(v);
    kiv_tagged_release(v);
  }
}
BENCHMARK(BM_BoxReleaseLargeInt);

// The bare cost of the system allocator for one small block, as a yardstick for the two
// box-and-release loops.
void BM_MallocFree16(benchmark::State& state) {
  for (auto _ : state) {
    void* p = std::malloc(16);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}
BENCHMARK(BM_MallocFree16);

void BM_StringAlloc(benchmark::State& state) {
  auto len = static_cast<uint32_t>(state.range(0));
  std::string text(len, 'k');
  for (auto _ : state) {
    KivString* s = kiv_string_alloc(len);
    // The copy is timed along with the allocation because the std::string constructor in the peer
    // benchmark copies its bytes too.
    std::memcpy(s->bytes, text.data(), len);
    benchmark::DoNotOptimize(s);
    kiv_string_release(s);
  }
}
BENCHMARK(BM_StringAlloc)->Arg(8)->Arg(32)->Arg(256);

void BM_StdStringAlloc(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 'k');
  for (auto _ : state) {
    std::string s(text.data(), text.size());
    benchmark::DoNotOptimize(s.data());
  }
}
// Common standard libraries store 8 characters inside the string object, so only the longer sizes
// show the cost of a heap allocation there.
BENCHMARK(BM_StdStringAlloc)->Arg(8)->Arg(32)->Arg(256);

// Sixteen pieces of 7 bytes and the 5 digits of 12345 make a 117-byte result. The piece is created
// once, outside the loop, and reused for every push.
void BM_StrBufConcat(benchmark::State& state) {
  KivString* piece = kiv_string_literal(reinterpret_cast<const uint8_t*>("hello, "), 7);
  for (auto _ : state) {
    StrBuf* b = kiv_strbuf_new();
    for (int i = 0; i < 16; ++i) kiv_strbuf_push_borrow(b, piece);
    kiv_strbuf_push_i64(b, 12345);
    KivString* s = kiv_strbuf_finish(b);
    benchmark::DoNotOptimize(s);
    kiv_string_release(s);
  }
}
BENCHMARK(BM_StrBufConcat);

void BM_StdStringConcat(benchmark::State& state) {
  for (auto _ : state) {
    // Starts empty without a reserve, so the regrowth on the way to the same 117 bytes is part of
    // the time.
    std::string s;
    for (int i = 0; i < 16; ++i) s += "hello, ";
    s += std::to_string(12345);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_StdStringConcat);

void BM_IntToString(benchmark::State& state) {
  int64_t i = 1000003;
  for (auto _ : state) {
    KivString* s = kiv_int_to_string(i++);
    benchmark::DoNotOptimize(s);
    kiv_string_release(s);
  }
}
BENCHMARK(BM_IntToString);

void BM_ToCharsInt(benchmark::State& state) {
  int64_t i = 1000003;
  // The longest int64_t text is 20 characters, a minus sign and 19 digits, so it fits; to_chars
  // writes no terminator.
  char buf[24];
  for (auto _ : state) {
    auto r = std::to_chars(buf, buf + sizeof buf, i++);
    benchmark::DoNotOptimize(r.ptr);
  }
}
BENCHMARK(BM_ToCharsInt);

void BM_FloatToString(benchmark::State& state) {
  double d = 0.1;
  for (auto _ : state) {
    KivString* s = kiv_float_to_string(d);
    // Moves through 0.1, 1.47, 2.84 and so on, so that each conversion gets a different number.
    d += 1.37;
    benchmark::DoNotOptimize(s);
    kiv_string_release(s);
  }
}
BENCHMARK(BM_FloatToString);

void BM_ToCharsFloat(benchmark::State& state) {
  double d = 0.1;
  char buf[400];
  for (auto _ : state) {
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    d += 1.37;
    benchmark::DoNotOptimize(r.ptr);
  }
}
BENCHMARK(BM_ToCharsFloat);

// Int64 keys set and then found, beside std::unordered_map: counted up, pairs
// packed as x << 32 with the low word fixed, and ids kept in the high bits
// (i << 46); the low bits of the last two are all zero.
int64_t int_map_key(int64_t i, int shape) { return shape == 0 ? i : shape == 1 ? i << 32 : i << 46; }

// The first argument picks the key shape and the second the number of keys. Allocating, growing
// and releasing the map are all inside the timed region.
void BM_MapIntKeys(benchmark::State& state) {
  const int shape = int(state.range(0));
  const int64_t n = state.range(1);
  for (auto _ : state) {
    KivMap* m = kiv_map_alloc(0, 0);
    for (int64_t i = 0; i < n; ++i) {
      TaggedVal v{KIV_TAG_INT64, {}, uint64_t(i)};
      kiv_map_set_int(m, int_map_key(i, shape), &v);
    }
    int64_t found = 0;
    // Each hit adds 1, and the total is kept observable so that the lookups cannot be optimised
    // away.
    for (int64_t i = 0; i < n; ++i) found += kiv_map_get_int(m, int_map_key(i, shape)) != nullptr;
    benchmark::DoNotOptimize(found);
    kiv_map_release(m);
  }
}
// Runs all six pairs of shape and size. Shape 2 shifts by 46 bits, so indexes must stay below 2^17
// = 131072 for the key to fit a positive int64_t; 80000 keys do.
BENCHMARK(BM_MapIntKeys)->ArgsProduct({{0, 1, 2}, {20000, 80000}});

void BM_StdMapIntKeys(benchmark::State& state) {
  const int shape = int(state.range(0));
  const int64_t n = state.range(1);
  for (auto _ : state) {
    // The map is destroyed at the end of each iteration, inside the timed region, to match the
    // kiv_map_release of the runtime's loop.
    std::unordered_map<int64_t, int64_t> m;
    for (int64_t i = 0; i < n; ++i) m[int_map_key(i, shape)] = i;
    int64_t found = 0;
    for (int64_t i = 0; i < n; ++i) found += m.count(int_map_key(i, shape));
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_StdMapIntKeys)->ArgsProduct({{0, 1, 2}, {20000, 80000}});

}  // namespace

BENCHMARK_MAIN();
