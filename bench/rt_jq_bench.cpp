// jq filters over a generated array of records: the runtime's query on the
// value against the jq tool and against the jq library in this process, both
// on the same value's JSON text (parse, run, print every output). Medians of
// five. Size: KIV_BENCH_JQ_RECORDS (default 50000). KIV_BENCH_JQ_FILTER=i runs
// only the i-th filter and KIV_BENCH_NO_PEER=1 leaves the peers out, for
// profiling our side alone.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" {
#include <jq.h>
#include <jv.h>
}

#include "kiv/runtime.h"
#include "rt_bench_inputs.hpp"
#include "rt_peer_timing.hpp"

namespace {

using namespace kiv::bench_timing;

KivString* kiv_text(const std::string& s) {
  return kiv_string_from_bytes(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size()));
}

// The library on text: what the jq tool does, without starting a process.
size_t libjq_on_text(const std::string& text, const std::string& filter) {
  jq_state* jq = jq_init();
  jq_compile(jq, filter.c_str());
  jv input = jv_parse_sized(text.data(), static_cast<int>(text.size()));
  jq_start(jq, input, 0);
  size_t bytes = 0;
  for (jv out = jq_next(jq); jv_is_valid(out); out = jq_next(jq)) {
    jv s = jv_dump_string(out, 0);
    bytes += static_cast<size_t>(jv_string_length_bytes(s));
  }
  jq_teardown(&jq);
  return bytes;
}

}  // namespace

int main() {
  size_t n = env_mb("KIV_BENCH_JQ_RECORDS", 50000);
  std::string text = kiv::bench_inputs::jq_json(n);
  std::string path = "/tmp/kiv-bench-jq-" + std::to_string(n) + ".json";
  std::ofstream(path, std::ios::binary) << text;
  KivString* ktext = kiv_text(text);
  TaggedVal* value = kiv_parse_json(ktext);
  std::printf("%zu records, %.1f MB of JSON text\n", n, static_cast<double>(text.size()) / (1 << 20));
  const char* only = std::getenv("KIV_BENCH_JQ_FILTER");
  bool peers = std::getenv("KIV_BENCH_NO_PEER") == nullptr;
  const auto& filters = kiv::bench_inputs::jq_filters();
  for (size_t i = 0; i < filters.size(); ++i) {
    if (only != nullptr && std::strtoul(only, nullptr, 10) != i) continue;
    const std::string& filter = filters[i];
    KivString* f = kiv_text(filter);
    double ours = median_seconds([&] { kiv_tagged_release(kiv_jq_query(value, f)); });
    std::string label = filter.size() > 32 ? filter.substr(0, 29) + "..." : filter;
    if (!peers) {
      report("jq " + label, ours, "peers", -1);
      kiv_string_release(f);
      continue;
    }
    std::string filter_path = path + ".jq";
    std::ofstream(filter_path) << filter;
    double tool = median_command_seconds("jq -c -f '" + filter_path + "' '" + path + "' > /dev/null");
    double lib = median_seconds([&] { libjq_on_text(text, filter); });
    report("jq " + label, ours, "jq tool", tool);
    report("jq " + label, ours, "libjq on text", lib);
    kiv_string_release(f);
  }
  kiv_tagged_release(value);
  kiv_string_release(ktext);
  std::remove(path.c_str());
  std::remove((path + ".jq").c_str());
}
