// Request latency of hover, definition, references and rename on a generated
// 5,000-line document in a workspace of 50 modules on disk, through a whole
// server session. The cursor stands on a use of a name imported from another
// module, so definition, references and rename go through the workspace index.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lsp_bench_main.hpp"
#include "lsp_bench_session.hpp"

namespace {

using kiv::bench::Json;
using kiv::bench::Session;

// The document imports only from mod0 to mod9, and their own imports lead downwards, so the other
// 40 modules add to the workspace without being reached from it.
constexpr int kModules = 50;
constexpr int kLines = 5000;
// Must stay above 5, or no step matches the cursor test in main_document, and at most kModules, so
// that every import has its file.
constexpr int kImported = 10;  // modules the document imports from

// Each module after the first imports the value of the one before it, so the files form a chain:
// m0_value is 1, m1_value is m0_value + 1, and so on.
std::string module_text(int k) {
  std::string m = "m" + std::to_string(k);
  std::string text;
  if (k > 0) text += "import { m" + std::to_string(k - 1) + "_value } from \"./mod" + std::to_string(k - 1) + "\"\n";
  text += "// The value of module " + std::to_string(k) + ".\n";
  text += "export val " + m + "_value = " + (k > 0 ? "m" + std::to_string(k - 1) + "_value + 1" : "1") + "\n";
  text += "// Adds the module's value.\n// @param x the number\n";
  text += "export val " + m + "_add = (x: Int32): Int32 => x + " + m + "_value\n";
  for (int j = 0; j < 20; ++j) {
    std::string f = m + "_f" + std::to_string(j);
    // Every one of these 20 functions calls the module's own add, which gives m5_add uses in mod5
    // as well as in the document.
    text += "export val " + f + " = (x: Int32): Int32 =>\n  val y = " + m + "_add(x)\n  if y > 10 then y else " +
            std::to_string(j) + "\n";
  }
  return text;
}

struct Document {
  std::string text;
  uint32_t use_line = 0;  // a line whose first call is of m5_add, near the middle
  uint32_t use_character = 0;
};

// Ten imports and a blank line make 11 lines, and each step adds six, so 832 steps end the text at
// 5,003 lines, the first count not below kLines.
Document main_document() {
  Document doc;
  for (int k = 0; k < kImported; ++k)
    doc.text += "import { m" + std::to_string(k) + "_add } from \"./mod" + std::to_string(k) + "\"\n";
  doc.text += "\n";
  int lines = kImported + 1;
  for (int n = 0; lines < kLines; ++n) {
    std::string i = std::to_string(n), callee = "m" + std::to_string(n % kImported) + "_add";
    if (!doc.use_line && lines > kLines / 2 && n % kImported == 5) {
      // The count of lines so far is also the zero-based number of the step's comment line, so the
      // call stands two further down, here on 2503.
      doc.use_line = uint32_t(lines + 2);
      // One past the callee's first letter, character 11, so the cursor is inside the name and not
      // at its edge.
      doc.use_character = uint32_t(std::string("  val y = ").size() + 1);
    }
    doc.text += "// Step " + i + ".\n";
    doc.text += "val step" + i + " = (x: Int32): Int32 =>\n";
    doc.text += "  val y = " + callee + "(x)\n";
    doc.text += "  if y > 100 then y - " + i + " else y * 2\n";
    doc.text += "val items" + i + " = [1, 2, 3].map(step" + i + ")\n\n";
    lines += 6;
  }
  return doc;
}

struct Workspace {
  std::filesystem::path root;
  Workspace() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-nav-bench-XXXXXX").string();
    // mkdtemp fills in the X's in place, hence the writable string.
    root = std::filesystem::canonical(::mkdtemp(pattern.data()));
    for (int k = 0; k < kModules; ++k) std::ofstream(root / ("mod" + std::to_string(k) + ".kiv")) << module_text(k);
  }
  ~Workspace() { std::filesystem::remove_all(root); }
  std::string uri(const std::string& name) const { return "file://" + (root / name).string(); }
};

void run(benchmark::State& state, const std::string& method, Json extra) {
  // Declared before the session, so the directory is removed only after the session is destroyed.
  Workspace ws;
  Session session(Json{{"rootUri", "file://" + ws.root.string()}});
  Document doc = main_document();
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before didOpen.
  std::ofstream(ws.root / "doc.kiv") << doc.text;
  std::string uri = ws.uri("doc.kiv");
  session.change_and_wait(uri, doc.text, "textDocument/didOpen");
  Json params = {{"textDocument", {{"uri", uri}}},
                 {"position", {{"line", doc.use_line}, {"character", doc.use_character}}}};
  params.update(extra);
  if (session.request(method, params)["result"].is_null()) state.SkipWithError("no answer at the cursor");
  kiv::bench::time_requests(state, session, method, params);
}

void BM_Hover(benchmark::State& s) { run(s, "textDocument/hover", Json::object()); }
void BM_Definition(benchmark::State& s) { run(s, "textDocument/definition", Json::object()); }
void BM_References(benchmark::State& s) {
  run(s, "textDocument/references", {{"context", {{"includeDeclaration", true}}}});
}
// The reply only describes edits, and run applies none of them, so the files keep their old names.
void BM_Rename(benchmark::State& s) { run(s, "textDocument/rename", {{"newName", "renamed"}}); }

BENCHMARK(BM_Hover)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Definition)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_References)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Rename)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) { return kiv::bench::run_benchmarks_as_the_server_runs(argc, argv); }
