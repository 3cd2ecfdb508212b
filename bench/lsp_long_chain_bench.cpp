// Requests on one statement that is a long chain: `val a = f()()…()` with N
// calls and `val a = 1 + 1 + … + 1` with N terms. The tree of such a chain is
// as deep as the chain is long, so work done again per level grows with the
// square of N, and a copy made per level with it.
//
// Time: folding ranges, selection ranges and formatting, each size beside four
// times it to show the growth (about 4x per step when linear, 16x when
// quadratic). The analysis is made once per size; the requests reuse it, as
// the server's handlers do for one version of a document. Everything runs on
// the stack the handlers get.
//
// Memory: after the timings, every request the server answers on a document,
// on 32,000 calls and on 16,000 terms (64 KB of text each), one request per
// fresh process (`--one-request FEATURE calls|terms N`): the document is
// analysed, the memory its analysis left free is handed back, and the peak
// resident memory of the request and of its reply's JSON text over the memory
// before it is printed as a multiple of the text, beside the size of that reply
// text: what the protocol itself makes the server hold. The target is a peak of
// at most 20x the text beyond the reply. Two rows start before any analysis:
// the analysis itself, which the server holds for every open document, and
// formatting from the text, which parses it as the analysis does; their peak
// is measured against the analysis' own. `--memory` prints only this table.
// The child runs with glibc's allocator as it starts, not with the server's
// heap kept in large steps, so the figure is what the request touches.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "child_memory.hpp"
#include "percentile.hpp"
#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/features.hpp"
#include "kiv/lsp/features/completion/module_types.hpp"
#include "kiv/lsp/features/prelude.hpp"
#include "kiv/lsp/jsonrpc/endpoint.hpp"
#include "kiv/lsp/protocol_text.hpp"
#include "kiv/lsp/stdlib.hpp"

namespace {

std::string call_chain(int n) {
  std::string text = "val a = f";
  for (int i = 0; i < n; ++i) text += "()";
  return text + "\n";
}

std::string sum_chain(int n) {
  std::string text = "val a = 1";
  for (int i = 1; i < n; ++i) text += " + 1";
  return text + "\n";
}

std::string chain_of(bool terms, int n) { return terms ? sum_chain(n) : call_chain(n); }

using kiv::lsp::jsonrpc::run_on_large_stack;

// ---- time ----

kiv::lsp::Analysis analysis_of(const std::string& text) {
  std::optional<kiv::lsp::Analysis> out;
  run_on_large_stack([&] { out.emplace(kiv::lsp::analyze(text, std::nullopt)); });
  return std::move(*out);
}

std::string chain(benchmark::State& state) { return chain_of(state.range(1) != 0, int(state.range(0))); }

void label(benchmark::State& state, const std::string& text) {
  state.SetLabel(state.range(1) ? "terms" : "calls");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_FoldingRanges(benchmark::State& state) {
  std::string text = chain(state);
  kiv::lsp::Analysis analysis = analysis_of(text);
  for (auto _ : state) run_on_large_stack([&] { benchmark::DoNotOptimize(kiv::lsp::folding_ranges(analysis)); });
  label(state, text);
}

// At the start, in the middle and at the end of the chain.
void BM_SelectionRanges(benchmark::State& state) {
  std::string text = chain(state);
  kiv::lsp::Analysis analysis = analysis_of(text);
  uint32_t end = uint32_t(text.size() - 1);
  std::vector<kiv::lsp::Position> positions = {{0, 8}, {0, end / 2}, {0, end}};
  for (auto _ : state)
    run_on_large_stack([&] { benchmark::DoNotOptimize(kiv::lsp::selection_chains(analysis, positions)); });
  label(state, text);
}

// From the text alone, lex and parse included: the server's way for a
// document that has no analysis yet.
void BM_Formatting(benchmark::State& state) {
  std::string text = chain(state);
  for (auto _ : state) run_on_large_stack([&] { benchmark::DoNotOptimize(kiv::lsp::whole_document_edit(text)); });
  label(state, text);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {8000, 32000}) b->Args({n, 0});
  for (int64_t n : {4000, 16000}) b->Args({n, 1});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_FoldingRanges)->Apply(sizes);
BENCHMARK(BM_SelectionRanges)->Apply(sizes);
BENCHMARK(BM_Formatting)->Apply(sizes);

// ---- memory, one request per process ----

using namespace kiv::lsp;

// What a request reads beyond its document, held before it as the server holds it.
struct Workspace {
  ModuleIndex index;
  ModuleChecks checks;
  ModuleTypes types{checks};
  std::vector<PreludeEntry> prelude;
  std::string uri = "file:///bench/chain.kiv";
};

// A request as the server answers it: the feature's value, then its reply text
// as the endpoint writes it (the value still held, as it is there).
struct Request {
  const char* name;
  std::function<std::string(const Analysis&, Workspace&)> answer;
  // Set for the rows measured from the text alone, before any analysis: the
  // analysis itself, and formatting as the server does it when a version has
  // none yet. Their peak holds a parse of the text.
  std::function<std::string(const std::string&)> from_text = nullptr;
};

template <class Result>
std::string reply_text(const Result& result) {
  auto encoded = jsonrpc::detail::encode_result(result);
  if constexpr (std::is_same_v<decltype(encoded), Json>) return encoded.dump();
  else return std::move(encoded.text);
}

uint32_t end_of(const Analysis& a) { return uint32_t(a.text.size() - 1); }

std::vector<CompletionItem> complete(const Analysis& a, Workspace& w, Position at) {
  CompletionEnvironment env;
  env.uri = w.uri;
  env.snippet_support = true;
  env.prelude = [&w]() -> const std::vector<PreludeEntry>& { return w.prelude; };
  env.with_index = [&w](const std::function<void(const ModuleIndex&)>& f) { f(w.index); };
  env.module_types = &w.types;
  return completion(a, at, a.index, env);
}

const std::vector<Request>& requests() {
  static const std::vector<Request> table = {
      // What measuring costs (the reading of /proc, the thread's stack), under every figure.
      {"nothing (the floor)", [](const Analysis&, Workspace&) { return std::string("null"); }},
      {"folding", [](const Analysis& a, Workspace&) { return reply_text(folding_ranges(a)); }},
      {"selection start",
       [](const Analysis& a, Workspace&) {
         return reply_text(selection_chains(a, {Position{0, 8}}));
       }},
      {"selection middle",
       [](const Analysis& a, Workspace&) {
         return reply_text(selection_chains(a, {Position{0, end_of(a) / 2}}));
       }},
      {"selection end",
       [](const Analysis& a, Workspace&) {
         return reply_text(selection_chains(a, {Position{0, end_of(a)}}));
       }},
      {"completion middle",
       [](const Analysis& a, Workspace& w) {
         return reply_text(complete(a, w, {0, end_of(a) / 2}));
       }},
      {"completion end",
       [](const Analysis& a, Workspace& w) {
         return reply_text(complete(a, w, {0, end_of(a)}));
       }},
      {"formatting",
       [](const Analysis& a, Workspace&) {
         std::optional<std::vector<TextEdit>> edits;
         if (auto edit = whole_document_edit(a)) edits = std::vector<TextEdit>{std::move(*edit)};
         return reply_text(edits);
       }},
      {"semantic tokens", [](const Analysis& a, Workspace&) { return reply_text(semantic_tokens(a)); }},
      {"inlay hints",
       [](const Analysis& a, Workspace&) {
         return reply_text(inlay_hints(a, {{0, 0}, a.index.end()}, {true, true}));
       }},
      {"document symbols",
       [](const Analysis& a, Workspace&) { return reply_text(document_symbols(a.parsed, a.index)); }},
      {"hover middle",
       [](const Analysis& a, Workspace& w) {
         return reply_text(hover(a, {0, end_of(a) / 2}, document_ref(w.uri), w.index));
       }},
      {"signature help middle",
       [](const Analysis& a, Workspace& w) {
         return reply_text(signature_help(a, {0, end_of(a) / 2}, document_ref(w.uri), w.index));
       }},
      {"analysis (of the text)", nullptr,
       [](const std::string& text) {
         Analysis analysis = analyze(text, std::nullopt);
         return std::string("null");
       }},
      {"formatting (text only)", nullptr,
       [](const std::string& text) {
         std::optional<std::vector<TextEdit>> edits;
         if (auto edit = whole_document_edit(text)) edits = std::vector<TextEdit>{std::move(*edit)};
         return reply_text(edits);
       }},
      {"code actions",
       [](const Analysis& a, Workspace& w) {
         CodeActionParams params;
         params.text_document.uri = w.uri;
         params.range = {{0, 0}, a.index.end()};
         std::optional<std::vector<CodeAction>> actions = organise_imports(a, w.uri, params, w.index, std::nullopt);
         if (actions->empty()) actions.reset();
         return reply_text(actions);
       }},
  };
  return table;
}

const Request* request_named(std::string_view name) {
  for (const Request& r : requests())
    if (name == r.name) return &r;
  return nullptr;
}

// Prints "before-KiB peak-KiB reply-bytes seconds" of one request.
int one_request(const Request& request, bool terms, int n) {
  const std::string text = chain_of(terms, n);
  Workspace workspace;
  workspace.prelude = build_prelude({PRELUDE_MODULES.begin(), PRELUDE_MODULES.end()}, std_module_source);
  bool ok = true;
  run_on_large_stack([&] {
    std::optional<Analysis> analysis;
    if (!request.from_text) analysis.emplace(analyze(text, std::nullopt));
    malloc_trim(0);
    long before = kiv::bench::current_rss_kb();
    ok = kiv::bench::reset_peak_rss();
    auto start = std::chrono::steady_clock::now();
    std::string reply = request.from_text ? request.from_text(text) : request.answer(*analysis, workspace);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld %ld %zu %.6f\n", before, kiv::bench::peak_rss_kb(), reply.size(), seconds);
  });
  return ok ? 0 : 1;
}

struct Figures {
  bool ok = false;
  double peak_x = 0, reply_x = 0, ms = 0;
};

// The median of a few fresh processes: the peak moves by a page or two with
// where the allocator finds room.
Figures measure(const std::string& self, const Request& request, bool terms, int n) {
  std::size_t text_bytes = chain_of(terms, n).size();
  std::vector<double> peaks, times;
  Figures f;
  f.ok = true;
  for (int run = 0; run < 3; ++run) {
    kiv::bench::ChildRun child =
        kiv::bench::run_child({self, "--one-request", request.name, terms ? "terms" : "calls", std::to_string(n)});
    long before = 0, peak = 0;
    std::size_t reply = 0;
    double seconds = 0;
    f.ok = f.ok && child.ok && std::sscanf(child.out.c_str(), "%ld %ld %zu %lf", &before, &peak, &reply, &seconds) == 4;
    peaks.push_back(double(peak - before) * 1024.0 / double(text_bytes));
    times.push_back(seconds * 1e3);
    f.reply_x = double(reply) / double(text_bytes);
  }
  f.peak_x = kiv::bench::percentile(peaks, 0.5);
  f.ms = kiv::bench::percentile(times, 0.5);
  return f;
}

void memory_table(const std::string& self) {
  constexpr int kCalls = 32000, kTerms = 16000;
  std::printf("\nper-request peak memory over the memory before it, as a multiple of the text (%zu and %zu bytes)\n",
              call_chain(kCalls).size(), sum_chain(kTerms).size());
  std::printf("%-22s | %8s %8s %8s %9s | %8s %8s %8s %9s\n", "", "calls", "reply", "beyond", "ms", "terms", "reply",
              "beyond", "ms");
  for (const Request& request : requests()) {
    std::printf("%-22s", request.name);
    for (auto [terms, n] : {std::pair{false, kCalls}, std::pair{true, kTerms}}) {
      Figures f = measure(self, request, terms, n);
      std::printf(" | %7.1fx %7.1fx %7.1fx %9.1f", f.peak_x, f.reply_x, f.peak_x - f.reply_x, f.ms);
      if (!f.ok) std::printf(" (failed)");
    }
    std::printf("\n");
  }
  std::printf(
      "calls: %d calls, terms: %d terms; the median of three fresh processes each. reply is the size of\n"
      "the reply's JSON text, beyond is the peak less that; ms is the request alone, cold.\n",
      kCalls, kTerms);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--one-request") == 0) {
    const Request* request = request_named(argv[2]);
    if (!request) return 2;
    return one_request(*request, std::strcmp(argv[3], "terms") == 0, std::atoi(argv[4]));
  }
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  if (argc == 2 && std::strcmp(argv[1], "--memory") == 0) {
    memory_table(self);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  memory_table(self);
  return 0;
}
