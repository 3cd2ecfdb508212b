// Completion latency in a 50-module workspace on a generated 5,000-line document:
// the first request of a fresh server process (which builds the prelude and the
// types of every indexed module) and warm requests after it, p50 and p95.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "kiv/lsp/backend.hpp"
#include "kiv/lsp/jsonrpc/framing.hpp"
#include "lsp_bench_session.hpp"

namespace {

using Json = nlohmann::json;
using kiv::bench::percentile;

constexpr int kModules = 50;
constexpr int kLines = 5000;

std::string generated_module(int m) {
  std::string text = "import { print } from \"std/io\"\n\n";
  for (int f = 0; f < 12; ++f) {
    std::string n = std::to_string(m) + "_" + std::to_string(f);
    text += "// Scales its argument (" + n + ").\n";
    text += "export val scale" + n + " = (x: Int32): Int32 => x * " + std::to_string(f + 1) + "\n";
    text += "export val label" + n + " = (s: String): String => \"" + n + ": ${s}\"\n";
    text += "export val limit" + n + " = " + std::to_string(f * 10) + "\n\n";
  }
  return text;
}

std::string generated_document() {
  std::string text = "import { print } from \"std/io\"\nimport { scale0_0, label1_1 } from \"m0\"\n\n";
  int n = 0;
  while (std::count(text.begin(), text.end(), '\n') < kLines - 2) {
    std::string i = std::to_string(n++);
    text += "// Adds " + i + " to its argument.\n";
    text += "val add" + i + " = (x: Int32): Int32 =>\n";
    text += "  val y = x + " + i + "\n";
    text += "  if y > 100 then y - 1 else y * 2\n";
    text += "val items" + i + " = [1, 2, 3]\n";
    text += "print(\"item ${items" + i + "}\")\n\n";
  }
  return text + "val s = \"x\"\n";
}

// The document's last line is "val s = \"x\"": requests complete a name on a new
// line below it, and a member after "s.".
const char* const kEndings[] = {"sca", "s.lab"};

// The shared benchmark session, initialised with snippet support as editors send it.
class Session : public kiv::bench::Session {
 public:
  explicit Session(const std::string& root)
      : kiv::bench::Session(
            {{"rootUri", "file://" + root},
             {"capabilities",
              {{"textDocument", {{"completion", {{"completionItem", {{"snippetSupport", true}}}}}}}}}}) {}
  void open(const std::string& uri, const std::string& text) { change_and_wait(uri, text, "textDocument/didOpen"); }
  // Milliseconds from the request to its reply; the reply must hold items.
  double complete(const std::string& uri, int line, int character) {
    auto start = std::chrono::steady_clock::now();
    Json reply = request("textDocument/completion",
                         {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}});
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (!reply["result"].is_array() || reply["result"].empty()) std::abort();
    return took.count();
  }
};

struct Workspace {
  std::string root;
  std::string uri;
  std::string text;
  int last_line = 0;
  Workspace() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    for (int m = 0; m < kModules; ++m) std::ofstream(root + "/m" + std::to_string(m) + ".kiv") << generated_module(m);
    text = generated_document();
    last_line = int(std::count(text.begin(), text.end(), '\n'));
    uri = "file://" + root + "/main.kiv";
    std::ofstream(root + "/main.kiv") << text;
  }
  ~Workspace() { std::filesystem::remove_all(root); }
  std::string with_ending(int which) const { return text + kEndings[which]; }
};

void report(benchmark::State& state, const std::vector<double>& ms) {
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p95_ms"] = percentile(ms, 0.95);
  state.counters["lines"] = kLines;
  state.counters["modules"] = kModules;
}

// Each sample is a fresh process (forked before any server ran in this one), so
// the prelude and the module types are built inside the timed request.
void BM_FirstCompletion(benchmark::State& state) {
  Workspace ws;
  std::vector<double> ms;
  for (auto _ : state) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    pid_t child = ::fork();
    if (child == 0) {
      double took;
      {
        Session session(ws.root);
        session.open(ws.uri, ws.with_ending(0));
        took = session.complete(ws.uri, ws.last_line, 3);
      }
      if (::write(fds[1], &took, sizeof took) != sizeof took) ::_exit(1);
      ::_exit(0);
    }
    double took = 0;
    if (::read(fds[0], &took, sizeof took) != sizeof took) std::abort();
    ::waitpid(child, nullptr, 0);
    ::close(fds[0]), ::close(fds[1]);
    state.SetIterationTime(took / 1000);
    ms.push_back(took);
  }
  report(state, ms);
}
BENCHMARK(BM_FirstCompletion)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// Warm: the same server answers again; names and members alternate, and the
// document changes between requests so each one sees a new version.
void BM_WarmCompletion(benchmark::State& state) {
  Workspace ws;
  Session session(ws.root);
  session.open(ws.uri, ws.with_ending(0));
  session.complete(ws.uri, ws.last_line, 3);
  std::vector<double> ms;
  int turn = 0, version = 1;
  for (auto _ : state) {
    int which = ++turn % 2;
    session.send({{"jsonrpc", "2.0"},
                  {"method", "textDocument/didChange"},
                  {"params",
                   {{"textDocument", {{"uri", ws.uri}, {"version", ++version}}},
                    {"contentChanges", {{{"text", ws.with_ending(which)}}}}}}});
    session.wait_for([](const Json& m) { return m.value("method", "") == "textDocument/publishDiagnostics"; });
    double took = session.complete(ws.uri, ws.last_line, int(std::string(kEndings[which]).size()));
    state.SetIterationTime(took / 1000);
    ms.push_back(took);
  }
  report(state, ms);
}
BENCHMARK(BM_WarmCompletion)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
