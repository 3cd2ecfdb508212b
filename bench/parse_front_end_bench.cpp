// Front-end speed and memory, side by side with `luac -p` on a Lua file of the
// same size: lexer, lexer+parser and formatter in MB/s, cold (a fresh process
// per run, so every buffer is faulted in afresh) and warm (repeated runs in one
// process), at 1 MiB and 10 MiB, with the peak memory of each cold run.
//
// Targets: lexer+parser >= 50 MB/s cold and at least as fast as `luac -p` on
// 10 MiB; formatter >= 10 MB/s on 10 MiB; peak memory of a parse <= 10x the
// source. Inputs: the standard library's sources repeated ("std", real code)
// and dense generated code ("dense", about one token per three bytes).
//
// `parse_front_end_bench --one-shot STAGE FILE` runs one stage once and prints
// its time and memory; the session runs itself that way for the cold figures.
// `parse_front_end_bench --open-hole` prints only the open-hole figures.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "kiv/lex/lexer.hpp"
#include "kiv/lsp/allocator_settings.hpp"
#include "kiv/parse/formatter.hpp"
#include "kiv/parse/parser.hpp"
#include "child_memory.hpp"
#include "kiv_sources.hpp"
#include "percentile.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string repeat_to(const std::string& unit, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + unit.size());
  while (text.size() < bytes) text += unit;
  return text;
}

std::string std_sources() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(KIV_STDLIB_DIR))
    if (entry.path().extension() == ".kiv") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::string text;
  for (const auto& f : files) text += read_file(f) + "\n";
  return text;
}

// Lua of the same shape as the dense Kiv chunk. Top-level names are globals:
// a Lua function may declare at most 32767 locals in all.
std::string lua_chunk(int i) {
  std::string n = std::to_string(i);
  return "-- chunk " + n +
         "\n"
         "map" +
         n + ", f" + n +
         " = iter.map, iter.filter\n"
         "function area" +
         n +
         "(s)\n"
         "  if s.kind == \"circle\" then return 3.14159 * s.r * s.r\n"
         "  elseif s.kind == \"rect\" then return s.w * s.h\n"
         "  else return 0.0 end\n"
         "end\n"
         "total" +
         n +
         " = 0\n"
         "items" +
         n +
         " = { 1, 2, 3, rest, { a = x or 1, b = b } }\n"
         "label" +
         n + " = (total" + n + " > 10 and ready) and (\"big \" .. total" + n +
         ") or \"small\"\n"
         "sum" +
         n + " = reduce(filter(map(items" + n +
         ", function(x) return x * 2 + offset end),\n"
         "  function(x) return x % 3 ~= 0 or x << 1 == 4 end),\n"
         "  function(acc, x)\n"
         "    local nxt = acc + x\n"
         "    return nxt\n"
         "  end, 0)\n"
         "xs[i] = not done\n";
}

std::string lua_source(std::size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) text += lua_chunk(i);
  return text;
}

// ---- one stage, once ----

// The formatter in a process with the server's allocator settings, as the
// server formats; the other stages run with the allocator's defaults. Such a
// child is started with the settings in its environment, as the server runs
// once it has started, rather than executing itself a second time.
constexpr const char* kServerFormat = "format*";

bool run_stage(const std::string& stage, std::string_view text) {
  if (stage == "lex") {
    kiv::lex::LexedSource lexed = kiv::lex::lex(text);
    return !lexed.tokens.empty();
  }
  if (stage == "parse") {
    kiv::parse::ParseResult r = kiv::parse::parse_text(text);
    return r.diagnostics.empty();
  }
  kiv::parse::FormatResult r = kiv::parse::format_source(text);
  return r.ok;
}

// The file mapped with its pages in place, as a tool that reads a whole file
// at once would: a fresh buffer of the file's size, read into, would fault in
// a page at a time before the stage starts, a cost of this harness rather than
// of the stage (luac reads its file through a small buffer).
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
      size_ = static_cast<std::size_t>(st.st_size);
      void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      data_ = p == MAP_FAILED ? nullptr : static_cast<const char*>(p);
    }
    close(fd);
  }
  ~MappedFile() {
    if (data_) munmap(const_cast<char*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool ok() const { return data_ != nullptr; }
  std::string_view text() const { return data_ ? std::string_view(data_, size_) : std::string_view(); }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

int one_shot(std::string stage, const std::string& path) {
  if (stage == kServerFormat) stage = "format";
  const MappedFile file(path);
  if (!file.ok()) return 1;
  const std::string_view text = file.text();
  long before = kiv::bench::current_rss_kb();
  auto start = Clock::now();
  bool ok = run_stage(stage, text);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%.9f %ld %ld\n", seconds, before, kiv::bench::peak_rss_kb());
  return ok ? 0 : 1;
}

// ---- the session ----

struct ChildRun {
  double wall_s = 0;
  double stage_s = 0;
  double peak_delta_mb = 0;
  bool ok = false;
};

ChildRun spawn_and_time(std::vector<std::string> args, bool ours, const std::vector<std::string>& env = {}) {
  kiv::bench::ChildRun child = kiv::bench::run_child(std::move(args), env);
  ChildRun run;
  run.wall_s = child.wall_s;
  run.ok = child.ok;
  if (ours) {
    long before = 0, peak = 0;
    if (std::sscanf(child.out.c_str(), "%lf %ld %ld", &run.stage_s, &before, &peak) != 3) run.ok = false;
    run.peak_delta_mb = double(peak - before) / 1024.0;
  }
  return run;
}

struct Figures {
  double cold_wall_mbs, cold_stage_mbs, warm_mbs, peak_mb;
  double peer_mbs;  // 0 without a peer
  bool ok;
};

double mb_per_s(std::size_t bytes, double seconds) { return seconds > 0 ? double(bytes) / 1e6 / seconds : 0; }

// The peer's cold runs take turns with ours, so a change of load touches both alike.
struct Peer {
  std::vector<std::string> command;  // empty without a peer
  fs::path file;
};

Figures measure(const std::string& self, const std::string& stage, const fs::path& file, const std::string& text,
                int cold_runs, const Peer& peer) {
  std::vector<double> wall, staged, peak, peer_wall;
  bool ok = true;
  std::vector<std::string> env;
  if (stage == kServerFormat) env.push_back(std::string("GLIBC_TUNABLES=") + kiv::lsp::allocator_tunables());
  for (int i = 0; i < cold_runs; ++i) {
    ChildRun r = spawn_and_time({self, "--one-shot", stage, file.string()}, true, env);
    ok = ok && r.ok;
    wall.push_back(r.wall_s);
    staged.push_back(r.stage_s);
    peak.push_back(r.peak_delta_mb);
    if (peer.command.empty()) continue;
    ChildRun p = spawn_and_time(peer.command, false);
    if (!p.ok) std::printf("%s failed on %s\n", peer.command.front().c_str(), peer.file.c_str());
    peer_wall.push_back(p.wall_s);
  }
  // The server's settings cannot be had in this process, whose warm runs would
  // only repeat the plain format row's.
  const int warm_runs = stage == kServerFormat ? 0 : 7;
  if (warm_runs > 0) run_stage(stage, text);  // warm-up
  std::vector<double> warm;
  for (int i = 0; i < warm_runs; ++i) {
    auto start = Clock::now();
    ok = run_stage(stage, text) && ok;
    warm.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  using kiv::bench::percentile;
  const double peer_mbs = peer_wall.empty() ? 0 : mb_per_s(fs::file_size(peer.file), percentile(peer_wall, 0.5));
  return {mb_per_s(text.size(), percentile(wall, 0.5)), mb_per_s(text.size(), percentile(staged, 0.5)),
          mb_per_s(text.size(), percentile(warm, 0.5)), percentile(peak, 0.5), peer_mbs, ok};
}

bool have_luac(std::string& luac) {
  for (const char* name : {"luac5.4", "luac5.3", "luac"}) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) {
      luac = name;
      return true;
    }
  }
  return false;
}

// Typing an interpolation: the standard library's sources behind an open
// `"${` hole, whose tokens run to the end of the text, beside the same text
// without it; the peer is the text without the hole. Cold: a fresh process per
// lex, the two texts taking turns; warm: repeated lexes in this process, also
// taking turns, so a change of load touches both alike.
struct OpenHoleSide {
  std::vector<double> cold_ms, warm_ms, parse_ms;
  std::size_t tokens = 0;
};

double lex_ms(const std::string& text, std::size_t& tokens) {
  auto start = Clock::now();
  kiv::lex::LexedSource lexed = kiv::lex::lex(text);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  tokens = lexed.tokens.size() + lexed.hole_tokens.size();
  return ms;
}

// A keystroke's parse, while the hole is open: every `if` and `else` of the
// rest of the text is then on the hole's one line.
double parse_ms(const std::string& text) {
  auto start = Clock::now();
  kiv::parse::ParseResult parsed = kiv::parse::parse_text(text);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void open_hole_figures(const std::string& self, const fs::path& dir, const std::string& text) {
  const std::string open = "\"${{(b(" + text;
  const fs::path plain_file = dir / "open-hole-plain.kiv", open_file = dir / "open-hole-open.kiv";
  write_file(plain_file, text);
  write_file(open_file, open);
  OpenHoleSide plain, held;
  bool ok = true;
  for (int i = 0; i < 15; ++i) {
    for (auto [side, file] : {std::pair{&plain, &plain_file}, std::pair{&held, &open_file}}) {
      ChildRun r = spawn_and_time({self, "--one-shot", "lex", file->string()}, true);
      ok = ok && r.ok;
      side->cold_ms.push_back(r.stage_s * 1e3);
    }
  }
  lex_ms(text, plain.tokens);  // warm-up
  lex_ms(open, held.tokens);
  for (int i = 0; i < 41; ++i) {
    plain.warm_ms.push_back(lex_ms(text, plain.tokens));
    held.warm_ms.push_back(lex_ms(open, held.tokens));
  }
  parse_ms(text);
  parse_ms(open);
  for (int i = 0; i < 21; ++i) {
    plain.parse_ms.push_back(parse_ms(text));
    held.parse_ms.push_back(parse_ms(open));
  }
  using kiv::bench::percentile;
  std::printf(
      "open hole: lex of %zu KB behind `\"${{(b(` (%zu tokens) against the same text without it (%zu tokens)%s\n",
      text.size() / 1000, held.tokens, plain.tokens, ok ? "" : "  (failed)");
  for (auto [name, a, b] :
       {std::tuple{"cold", &held.cold_ms, &plain.cold_ms}, std::tuple{"warm", &held.warm_ms, &plain.warm_ms},
        std::tuple{"parse, warm", &held.parse_ms, &plain.parse_ms}}) {
    const double h = percentile(*a, 0.5), p = percentile(*b, 0.5);
    std::printf("  %s: open hole %.2f ms, without it %.2f ms, ratio %.2f\n", name, h, p, h / p);
  }
}

fs::path session_dir() {
  fs::path dir = fs::temp_directory_path() / ("kiv-front-end-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir;
}

int open_hole_session(const std::string& self) {
  const fs::path dir = session_dir();
  open_hole_figures(self, dir, std_sources());
  fs::remove_all(dir);
  return 0;
}

int session(const std::string& self) {
  const fs::path dir = session_dir();
  std::string luac;
  bool peer = have_luac(luac);
  if (!peer) std::printf("luac (lua5.4 or lua5.3) not found: the peer column is left out\n");
  const std::string std_text = std_sources();
  std::printf("%-6s %-7s %-7s %11s %11s %9s %9s %7s %11s %7s\n", "input", "size", "stage", "cold(wall)", "cold(stage)",
              "warm", "peak MB", "peak/x", "luac(wall)", "ratio");
  for (std::size_t mib : {1, 10}) {
    const std::size_t bytes = mib << 20;
    const fs::path lua_file = dir / ("peer-" + std::to_string(mib) + ".lua");
    write_file(lua_file, lua_source(bytes));
    const Peer luac_p = peer ? Peer{{luac, "-p", lua_file.string()}, lua_file} : Peer{};
    for (const char* input : {"std", "dense"}) {
      const std::string text =
          std::string(input) == "std" ? repeat_to(std_text, bytes) : kiv::bench::dense_source(bytes);
      const fs::path file = dir / (std::string(input) + "-" + std::to_string(mib) + ".kiv");
      write_file(file, text);
      for (const char* stage : {"lex", "parse", "format", kServerFormat}) {
        Figures f = measure(self, stage, file, text, mib == 1 ? 7 : 5, luac_p);
        std::string size = std::to_string(mib) + " MiB";
        char warm[32] = "-";
        if (f.warm_mbs > 0) std::snprintf(warm, sizeof warm, "%.1f", f.warm_mbs);
        std::printf("%-6s %-7s %-7s %11.1f %11.1f %9s %9.1f %7.1f", input, size.c_str(), stage, f.cold_wall_mbs,
                    f.cold_stage_mbs, warm, f.peak_mb, f.peak_mb * 1024 * 1024 / double(text.size()));
        if (peer) std::printf(" %11.1f %7.2f", f.peer_mbs, f.cold_wall_mbs / f.peer_mbs);
        std::printf("%s\n", f.ok ? "" : "  (failed)");
      }
    }
  }
  open_hole_figures(self, dir, std_text);
  std::printf(
      "MB/s are 10^6 bytes per second (median); cold(wall) is a whole process from spawn to exit,\n"
      "as luac's figure is; cold(stage) is the timed stage inside that process; peak MB is the\n"
      "child's peak resident memory above its resident memory before the stage (the source text\n"
      "was already read), peak/x that over the source size; ratio is cold(wall) over luac's;\n"
      "luac's cold runs take turns with ours, row by row. format* is the formatter with the\n"
      "server's allocator settings (huge pages, a heap kept in large steps) in a process started\n"
      "with them, as the server formats once it has started; it has no warm figure, as this\n"
      "process runs with the defaults.\n");
  fs::remove_all(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--one-shot") {
    if (argv[2] == std::string(kServerFormat)) kiv::lsp::restart_with_allocator_settings(argv);
    return one_shot(argv[2], argv[3]);
  }
  const std::string self = fs::canonical("/proc/self/exe").string();
  if (argc == 2 && std::string(argv[1]) == "--open-hole") return open_hole_session(self);
  return session(self);
}
