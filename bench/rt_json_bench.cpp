// JSON text to runtime values and values back to text on a generated 50 MB
// document, each beside its peers in the same run: simdjson's DOM parse and
// its minified output, and Python's json.loads and json.dumps (compact
// separators) run by one python3 process on the same text. Cold is the first
// run in the process, warm the median of the five runs after it; the last
// column is our time divided by the peer's. The parse against simdjson takes
// turns with it, the warm ratio the median of the rounds' own ratios.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "json_bench_document.hpp"
#include "kiv/runtime.h"
#include "rt_peer_timing.hpp"

#ifdef KIV_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace {

constexpr int kWarmRuns = 5;

using Clock = std::chrono::steady_clock;

struct Timing {
  double cold_ms = -1;
  double warm_ms = -1;  // median
};

double elapsed_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// run() is timed; after() (untimed) cleans up what run() made.
Timing time_runs(const std::function<void()>& run, const std::function<void()>& after) {
  Timing t;
  std::vector<double> warm;
  for (int i = 0; i <= kWarmRuns; ++i) {
    auto start = Clock::now();
    run();
    double ms = elapsed_ms(start);
    after();
    if (i == 0) t.cold_ms = ms;
    else warm.push_back(ms);
  }
  t.warm_ms = median(warm);
  return t;
}

struct PythonTimes {
  Timing loads, dumps;
};

PythonTimes python_times(const std::string& doc) {
  PythonTimes p;
  std::string path = "/tmp/kiv-json-bench-" + std::to_string(getpid()) + ".json";
  std::ofstream(path, std::ios::binary) << doc;
  std::string cmd =
      "python3 -c \"import json,time,statistics as st\n"
      "t=open('" +
      path +
      "').read()\n"
      "def runs(f):\n"
      "  r=[]\n"
      "  for i in range(" +
      std::to_string(kWarmRuns + 1) +
      "):\n"
      "    s=time.perf_counter(); v=f(); r.append((time.perf_counter()-s)*1000); del v\n"
      "  return r[0], st.median(r[1:])\n"
      "o=json.loads(t)\n"
      "print(*runs(lambda: json.loads(t)), *runs(lambda: json.dumps(o, separators=(',', ':'))))\" 2>/dev/null";
  if (FILE* f = popen(cmd.c_str(), "r")) {
    if (std::fscanf(f, "%lf %lf %lf %lf", &p.loads.cold_ms, &p.loads.warm_ms, &p.dumps.cold_ms, &p.dumps.warm_ms) != 4)
      p = PythonTimes{};
    pclose(f);
  }
  std::remove(path.c_str());
  return p;
}

void row(const char* what, const char* peer, Timing ours, Timing theirs) {
  if (theirs.warm_ms <= 0) {
    std::printf("%-10s %-22s  kiv cold %8.1f ms warm %8.1f ms   (peer not available)\n", what, peer, ours.cold_ms,
                ours.warm_ms);
    return;
  }
  std::printf(
      "%-10s %-22s  kiv cold %8.1f warm %8.1f ms   peer cold %8.1f warm %8.1f ms   ratio cold %5.2f warm %5.2f\n", what,
      peer, ours.cold_ms, ours.warm_ms, theirs.cold_ms, theirs.warm_ms, ours.cold_ms / theirs.cold_ms,
      ours.warm_ms / theirs.warm_ms);
}

}  // namespace

int main() {
  const std::string doc = kiv::bench::json_rows_document(50u * 1000 * 1000);
  std::printf("JSON on %.1f MB, cold = first run, warm = median of %d more\n", doc.size() / 1e6, kWarmRuns);
  kiv::bench_timing::report_load();

  KivString* text = kiv_string_alloc(static_cast<uint32_t>(doc.size()));
  std::memcpy(text->bytes, doc.data(), doc.size());
  TaggedVal* value = nullptr;
  auto kiv_parse_run = [&] { value = kiv_parse_json(text); };
  auto kiv_parse_after = [&] {
    kiv_tagged_release(value);
    value = nullptr;
  };

#ifdef KIV_HAVE_SIMDJSON
  // The simdjson parse takes turns with ours, so both meet the same load;
  // this is also the first parse of the process, the cold one.
  simdjson::padded_string padded(doc);
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  auto simd_parse_run = [&] {
    if (parser.parse(padded).get(root)) std::fprintf(stderr, "simdjson failed\n");
  };
  kiv::bench_timing::PairTimes parse_pair =
      kiv::bench_timing::interleaved(kiv_parse_run, simd_parse_run, kiv_parse_after, kWarmRuns);
#endif

  Timing kiv_parse = time_runs(kiv_parse_run, kiv_parse_after);
  value = kiv_parse_json(text);
  KivString* out = nullptr;
  Timing kiv_write = time_runs([&] { out = kiv_to_json(value); }, [&] { kiv_string_release(out); });
  kiv_tagged_release(value);
  kiv_string_release(text);

  // KIV_BENCH_NO_PEER=1 leaves Python out (slow on a loaded machine).
  PythonTimes py = std::getenv("KIV_BENCH_NO_PEER") ? PythonTimes{} : python_times(doc);
  row("parse", "python json.loads", kiv_parse, py.loads);
  row("serialise", "python json.dumps", kiv_write, py.dumps);

#ifdef KIV_HAVE_SIMDJSON
  if (parser.parse(padded).get(root)) std::fprintf(stderr, "simdjson failed\n");
  std::string minified;
  Timing simd_write = time_runs([&] { minified = simdjson::minify(root); }, [&] { minified = std::string(); });
  kiv::bench_timing::report_pair("parse, taking turns", "simdjson DOM", parse_pair);
  row("serialise", "simdjson minify", kiv_write, simd_write);
#else
  std::printf("simdjson not installed: no simdjson rows\n");
#endif
  kiv::bench_timing::report_load();
}
