// JSON text to runtime values on a generated 50 MB document, against
// simdjson's DOM parse and Python's json.loads on the same text in the same
// run. Python's time comes from one timed run of json.loads and is reported
// as a manual time (absent when python3 is missing).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "json_bench_document.hpp"
#include "kiv/runtime.h"

#ifdef KIV_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace {

const std::string& document() {
  static const std::string doc = kiv::bench::json_rows_document(50u * 1000 * 1000);
  return doc;
}

void BM_kiv_parse_json(benchmark::State& st) {
  const std::string& doc = document();
  KivString* text = kiv_string_alloc(static_cast<uint32_t>(doc.size()));
  std::memcpy(text->bytes, doc.data(), doc.size());
  for (auto _ : st) {
    TaggedVal* v = kiv_parse_json(text);
    benchmark::DoNotOptimize(v);
    kiv_tagged_release(v);
  }
  kiv_string_release(text);
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_kiv_parse_json)->Unit(benchmark::kMillisecond)->Iterations(3);

#ifdef KIV_HAVE_SIMDJSON
void BM_simdjson_dom(benchmark::State& st) {
  const std::string& doc = document();
  simdjson::padded_string padded(doc);
  simdjson::dom::parser parser;
  for (auto _ : st) {
    simdjson::dom::element e;
    auto err = parser.parse(padded).get(e);
    if (err) st.SkipWithError("simdjson failed");
    benchmark::DoNotOptimize(e);
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_simdjson_dom)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

double python_loads_seconds() {
  std::string path = "/tmp/kiv-json-bench-" + std::to_string(getpid()) + ".json";
  std::ofstream(path, std::ios::binary) << document();
  std::string cmd = "python3 -c \"import json,time; t=open('" + path +
                    "').read(); s=time.perf_counter(); json.loads(t); print(time.perf_counter()-s)\" 2>/dev/null";
  double secs = -1;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &secs) != 1) secs = -1;
    pclose(p);
  }
  std::remove(path.c_str());
  return secs;
}

void BM_python_json_loads(benchmark::State& st) {
  double secs = python_loads_seconds();
  if (secs <= 0) {
    st.SkipWithError("python3 not available");
    return;
  }
  for (auto _ : st) st.SetIterationTime(secs);
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(document().size()));
}
BENCHMARK(BM_python_json_loads)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
