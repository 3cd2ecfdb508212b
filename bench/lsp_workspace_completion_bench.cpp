// Completion in a large workspace whose modules import each other: each module
// imports one other module (a random earlier one, so chains are as deep as a real
// project's) and std/string, and exports two values. One completion at `val x = v1`
// reaches every module through the auto-import source. Printed per size: the first
// completion of a fresh server, the next two, and one after a module changed on
// disk; beside each, its peer: the same modules without imports, in the same run.
// Each time runs from sending the request to the reply's last byte arriving; this
// client's own parse of the reply (some 450 KB at 5,000 modules) is left out.
//
//   lsp_workspace_completion_bench [sizes...]   (default 200 1000 5000)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kiv/lsp/allocator_settings.hpp"
#include "lsp_bench_session.hpp"

namespace {

using Json = nlohmann::json;

// First, second, third, and after one module changed on disk.
constexpr int kFigures = 4;
const char* const kFigureNames[kFigures] = {"first", "next", "next", "disk edit"};

// The module every module imports: a fixed pseudo-random earlier one, and for the
// first module the last one, so every module imports exactly one other.
int imported_by(int m, int modules) {
  if (m == 0) return modules - 1;
  uint64_t h = uint64_t(m) * 0x9E3779B97F4A7C15ull;
  return int((h >> 33) % uint64_t(m));
}

// A later revision differs in its size, so its stamp differs too.
std::string module_text(int m, int modules, bool with_imports, int revision = 0) {
  std::string i = std::to_string(m), pad(std::size_t(revision), ' ');
  if (!with_imports) return "export val v" + i + " = (s: String): String => s\nexport val w" + i + " = 1" + pad + "\n";
  std::string j = std::to_string(imported_by(m, modules));
  return "import { toUpper } from \"std/string\"\nimport { v" + j + " } from \"./m" + j + "\"\n" + "export val v" + i +
         " = (s: String): String => toUpper(s)\nexport val w" + i + " = (s: String): String => v" + j + "(s)" + pad +
         "\n";
}

struct Workspace {
  std::string root;
  int modules;
  bool with_imports;
  Workspace(int modules_in, bool with_imports_in) : modules(modules_in), with_imports(with_imports_in) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-bench-ws-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    for (int m = 0; m < modules; ++m) write_module(m, 0);
    std::ofstream(root + "/main.kiv") << document();
  }
  ~Workspace() { std::filesystem::remove_all(root); }
  void write_module(int m, int revision) const {
    std::ofstream(root + "/m" + std::to_string(m) + ".kiv") << module_text(m, modules, with_imports, revision);
  }
  std::string uri() const { return "file://" + root + "/main.kiv"; }
  static std::string document() { return "val x = v1"; }
};

double complete(kiv::bench::Session& session, const std::string& uri) {
  auto start = std::chrono::steady_clock::now();
  Json reply = session.request("textDocument/completion",
                               {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 0}, {"character", 10}}}});
  std::chrono::duration<double, std::milli> took = session.received_at() - start;
  if (!reply["result"].is_array() || reply["result"].empty()) std::abort();
  return took.count();
}

// One fresh server process per workspace, so no cache of an earlier one helps.
std::vector<double> figures_of(const Workspace& ws) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  pid_t child = ::fork();
  if (child == 0) {
    double out[kFigures];
    {
      kiv::bench::Session session(Json{{"rootUri", "file://" + ws.root}});
      session.change_and_wait(ws.uri(), Workspace::document(), "textDocument/didOpen");
      for (int k = 0; k < 3; ++k) out[k] = complete(session, ws.uri());
      // A module in the middle changes on disk.
      ws.write_module(ws.modules / 2, 1);
      out[3] = complete(session, ws.uri());
    }
    if (::write(fds[1], out, sizeof out) != sizeof out) ::_exit(1);
    ::_exit(0);
  }
  double out[kFigures];
  if (::read(fds[0], out, sizeof out) != sizeof out) std::abort();
  ::waitpid(child, nullptr, 0);
  ::close(fds[0]), ::close(fds[1]);
  return {out, out + kFigures};
}

}  // namespace

int main(int argc, char** argv) {
  // The servers run inside this process: with the allocator settings the server
  // binary gives itself, or the heap's growing and handing back is measured instead.
  kiv::lsp::restart_with_allocator_settings(argv);
  std::vector<int> sizes;
  for (int a = 1; a < argc; ++a) sizes.push_back(std::atoi(argv[a]));
  if (sizes.empty()) sizes = {200, 1000, 5000};
  double load[3] = {0, 0, 0};
  if (::getloadavg(load, 3) > 0) std::printf("load average at start: %.2f\n", load[0]);
  std::printf("%8s  %-10s %12s %12s %8s\n", "modules", "completion", "imports ms", "peer ms", "ratio");
  for (int n : sizes) {
    std::vector<double> with = figures_of(Workspace(n, true));
    std::vector<double> without = figures_of(Workspace(n, false));
    for (int k = 0; k < kFigures; ++k)
      std::printf("%8d  %-10s %12.2f %12.2f %8.2f\n", n, kFigureNames[k], with[k], without[k], with[k] / without[k]);
  }
  if (::getloadavg(load, 3) > 0) std::printf("load average at end: %.2f\n", load[0]);
  return 0;
}
