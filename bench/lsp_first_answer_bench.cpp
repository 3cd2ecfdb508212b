// The first answers of a server just started: from didOpen of the 5,000-line
// document with eight standard-library imports to its published diagnostics, and to
// the reply of a request the editor sends right behind it (target: <= 50 ms). Every
// sample is a fresh kiv-lsp process, initialized and then sent didOpen at once, so
// nothing was checked in it before. The peer is the same didOpen and request on a
// document once closed and opened again in that process, warm; the ratio is cold over
// warm p50.
// `start_p50` is the time from spawning the process to its reply to initialize, so that
// work moved to the start shows; `differing` counts the samples whose cold answers
// were not those of their warm peer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "lsp_server_process.hpp"
#include "lsp_std_document.hpp"
#include "percentile.hpp"

namespace {

using Json = nlohmann::json;
using kiv::bench::percentile;
using kiv::bench::ServerProcess;
using Clock = std::chrono::steady_clock;

struct Probe {
  const char* method;
  int line, character;  // inside `map` of the first group's `items0`, `fil|ter` of its `big0`
};
const Probe PROBES[] = {{"textDocument/hover", 13, 14}, {"textDocument/completion", 14, 14}};

struct Answer {
  double diagnostics_ms = 0, reply_ms = 0;
  Json diagnostics, result;
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// didOpen and the probe's request sent together, as an editor does on opening a file.
Answer open_and_ask(ServerProcess& server, const std::string& uri, const std::string& text, const Probe& probe,
                    int id) {
  Json open = {{"textDocument", {{"uri", uri}, {"languageId", "kiv"}, {"version", 1}, {"text", text}}}};
  Json ask = {
      {"jsonrpc", "2.0"},
      {"id", id},
      {"method", probe.method},
      {"params",
       {{"textDocument", {{"uri", uri}}}, {"position", {{"line", probe.line}, {"character", probe.character}}}}}};
  Answer out;
  bool published = false, replied = false;
  auto start = Clock::now();
  server.notify("textDocument/didOpen", open);
  server.send(ask);
  server.wait_for([&](const Json& m) {
    if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri) {
      out.diagnostics_ms = ms_since(start);
      out.diagnostics = m["params"]["diagnostics"];
      published = true;
    } else if (m.value("id", -1) == id && !m.contains("method")) {
      out.reply_ms = ms_since(start);
      out.result = m["result"];
      replied = true;
    }
    return published && replied;
  });
  return out;
}

// Closes the document and waits for its diagnostics to be cleared, so that opening it
// again finds the server as the first opening did, only warm.
void close(ServerProcess& server, const std::string& uri) {
  server.notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
  server.wait_for([&](const Json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri &&
           m["params"]["diagnostics"].empty();
  });
}

struct Samples {
  std::vector<double> diagnostics, reply;
  void add(const Answer& a) {
    diagnostics.push_back(a.diagnostics_ms);
    reply.push_back(a.reply_ms);
  }
};

// The samples of one server binary.
struct Runs {
  Samples cold, warm;
  std::vector<double> started;  // from spawning the process to the reply to initialize
  int differing = 0;

  void sample(const char* binary, const std::string& text, const Probe& probe) {
    const std::string uri = "file:///tmp/kiv-bench/first.kiv";
    auto spawned = Clock::now();
    ServerProcess server(binary);
    server.request("initialize", {{"capabilities", Json::object()}});
    started.push_back(ms_since(spawned));
    server.notify("initialized", Json::object());
    Answer first = open_and_ask(server, uri, text, probe, 1000);
    close(server, uri);
    Answer again = open_and_ask(server, uri, text, probe, 1001);
    cold.add(first);
    warm.add(again);
    if (first.diagnostics != again.diagnostics || first.result != again.result) ++differing;
  }

  void report(benchmark::State& state, const std::string& prefix) const {
    auto put = [&](const std::string& what, const std::vector<double>& c, const std::vector<double>& w) {
      state.counters[prefix + "cold_" + what + "_p50"] = percentile(c, 0.50);
      state.counters[prefix + "cold_" + what + "_p95"] = percentile(c, 0.95);
      state.counters[prefix + "warm_" + what + "_p50"] = percentile(w, 0.50);
      state.counters[prefix + "warm_" + what + "_p95"] = percentile(w, 0.95);
      state.counters[prefix + what + "_ratio"] = percentile(c, 0.50) / percentile(w, 0.50);
    };
    put("diag", cold.diagnostics, warm.diagnostics);
    put("reply", cold.reply, warm.reply);
    state.counters[prefix + "start_p50"] = percentile(started, 0.50);
    state.counters[prefix + "differing"] = differing;
  }
};

// KIV_BENCH_BASELINE names another kiv-lsp binary (say, one built before a change):
// its samples alternate with this build's, and its figures are prefixed "before_".
void BM_FirstAnswer(benchmark::State& state) {
  const Probe& probe = PROBES[state.range(0)];
  const int lines = int(state.range(1));
  const std::string text = kiv::bench::generated_document(lines, 0, 1);
  const char* baseline = std::getenv("KIV_BENCH_BASELINE");
  Runs built, before;
  for (auto _ : state) {
    built.sample(KIV_LSP_BINARY, text, probe);
    state.SetIterationTime(built.cold.reply.back() / 1000);
    if (baseline) before.sample(baseline, text, probe);
  }
  built.report(state, "");
  if (baseline) {
    before.report(state, "before_");
    state.counters["cold_reply_speedup"] = percentile(before.cold.reply, 0.5) / percentile(built.cold.reply, 0.5);
  }
  state.counters["lines"] = lines;
  state.SetLabel(probe.method);
}
BENCHMARK(BM_FirstAnswer)
    ->ArgNames({"probe", "lines"})
    ->Args({0, 5000})
    ->Args({1, 5000})
    ->Args({0, 2000})
    ->Iterations(12)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
