// How soon the kiv-lsp process ends once the editor lets it go: after
// shutdown and exit, and at the end of its input, on a warm server whose
// workspace of 1,000 files is indexed and which has analysed open documents
// (target: the process has ended 50 ms after exit). Editors that kill a server
// still running shortly after exit report that as a failure.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "kiv/lsp/jsonrpc/framing.hpp"
#include "percentile.hpp"

extern char** environ;

namespace {

using Json = nlohmann::json;
using kiv::bench::percentile;
using kiv::lsp::jsonrpc::FrameDecoder;

constexpr int workspace_files = 1000;

// The standard library's modules copied round-robin, so the index holds real,
// varied modules rather than one shape repeated.
std::filesystem::path workspace_of_stdlib_copies(int files) {
  std::filesystem::path std_dir = KIV_STDLIB_DIR;
  std::vector<std::string> texts;
  for (const auto& entry : std::filesystem::directory_iterator(std_dir)) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    texts.push_back(text.str());
  }
  if (texts.empty()) std::abort();
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("kiv-exit-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  for (int n = 0; n < files; ++n) {
    std::filesystem::path dir = root / ("pkg" + std::to_string(n % 20));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / ("m" + std::to_string(n) + ".kiv")) << texts[std::size_t(n) % texts.size()];
  }
  return root;
}

// One kiv-lsp process on a pipe pair.
class ServerProcess {
 public:
  ServerProcess() {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    char* argv[] = {const_cast<char*>(KIV_LSP_BINARY), nullptr};
    if (posix_spawn(&pid_, KIV_LSP_BINARY, &actions, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_server_ = in[1];
    from_server_ = out[0];
  }
  ~ServerProcess() {
    if (to_server_ >= 0) ::close(to_server_);
    ::close(from_server_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void send(const Json& m) { kiv::lsp::jsonrpc::write_all(to_server_, kiv::lsp::jsonrpc::encode_frame(m.dump())); }
  void notify(const std::string& method, Json params) {
    send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
  }
  Json request(const std::string& method, Json params) {
    int id = ++next_id_;
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
    return wait_for([id](const Json& m) { return m.value("id", -1) == id && !m.contains("method"); });
  }
  template <class Pred>
  Json wait_for(Pred pred) {
    for (;;) {
      while (auto f = decoder_.next())
        if (Json m = Json::parse(f->body); pred(m)) return m;
      char buf[1 << 16];
      ssize_t n = ::read(from_server_, buf, sizeof buf);
      if (n <= 0) std::abort();
      decoder_.feed(std::string_view(buf, std::size_t(n)));
    }
  }
  void close_input() {
    ::close(to_server_);
    to_server_ = -1;
  }
  // Waits for the process and returns its exit status (-1 when a signal ended it).
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int to_server_ = -1, from_server_ = -1;
  FrameDecoder decoder_;
  int next_id_ = 0;
};

// Indexes the workspace and analyses a few of its files, as an editor would.
void warm_up(ServerProcess& server, const std::filesystem::path& root) {
  server.request("initialize", {{"rootUri", "file://" + root.string()}, {"capabilities", Json::object()}});
  server.notify("initialized", Json::object());
  for (int n = 0; n < 5; ++n) {
    std::filesystem::path file = root / ("pkg" + std::to_string(n)) / ("m" + std::to_string(n) + ".kiv");
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::string uri = "file://" + file.string();
    server.notify("textDocument/didOpen",
                  {{"textDocument", {{"uri", uri}, {"languageId", "kiv"}, {"version", 1}, {"text", text.str()}}}});
    server.wait_for([&](const Json& m) {
      return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri;
    });
    server.request("textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}});
  }
}

// Arg 0: shutdown, then the exit notification. Arg 1: the input ends.
void BM_ProcessEnd(benchmark::State& state) {
  const bool by_exit = state.range(0) == 0;
  std::filesystem::path root = workspace_of_stdlib_copies(workspace_files);
  std::vector<double> ms;
  int failed_statuses = 0;
  for (auto _ : state) {
    ServerProcess server;
    warm_up(server, root);
    if (by_exit) server.request("shutdown", nullptr);
    auto start = std::chrono::steady_clock::now();
    if (by_exit)
      server.notify("exit", nullptr);
    else
      server.close_input();
    int status = server.wait();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (status != 0) ++failed_statuses;
    state.SetIterationTime(took.count());
    ms.push_back(took.count() * 1000);
  }
  std::filesystem::remove_all(root);
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["max_ms"] = percentile(ms, 1.0);
  state.counters["files"] = workspace_files;
  state.counters["nonzero_status"] = failed_statuses;
}
BENCHMARK(BM_ProcessEnd)->ArgName("end_of_input")->Arg(0)->Arg(1)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
