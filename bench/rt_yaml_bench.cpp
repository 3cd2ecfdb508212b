// YAML reading of a flat mapping of 150,000 keys (2.7 MB) beside the JSON
// reading of the same data, both to runtime values through the public
// interface: the YAML reader's cost per key should stay within a small factor
// of the JSON reader's.
#include <benchmark/benchmark.h>

#include <string>

#include "kiv/runtime.h"
#include "yaml_bench_document.hpp"

namespace {

KivString* text_of(const std::string& s) {
  return kiv_string_from_bytes(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size()));
}

void read_each_time(benchmark::State& state, const std::string& text, TaggedVal* (*read)(const void*)) {
  KivString* s = text_of(text);
  for (auto _ : state) {
    TaggedVal* v = read(s);
    benchmark::DoNotOptimize(v);
    kiv_tagged_release(v);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  kiv_string_release(s);
}

void BM_yaml_flat_mapping(benchmark::State& state) {
  read_each_time(state, kiv::bench::flat_mapping_yaml(std::size_t(state.range(0))), kiv_yaml_parse);
}

void BM_json_flat_object(benchmark::State& state) {
  read_each_time(state, kiv::bench::flat_mapping_json(std::size_t(state.range(0))), kiv_parse_json);
}

}  // namespace

BENCHMARK(BM_yaml_flat_mapping)->Arg(150000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_json_flat_object)->Arg(150000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
