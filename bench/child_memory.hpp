#pragma once
// One piece of work measured in a fresh process: the bench runs itself with a
// mode that does the work once and prints its figures, and reads them back.
// A fresh process per figure, so no buffer of an earlier run is reused and
// every page the work needs is faulted in afresh.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace kiv::bench {

// The high-water mark of this process's own memory. Not getrusage: its peak
// survives exec, so a child would report the session's memory when the
// session holds more than the child ever does.
inline long peak_rss_kb() {
  long peak = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1) break;
    std::fclose(f);
  }
  return peak;
}

inline long current_rss_kb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Sets the high-water mark back to the memory resident now, so that the peak
// read afterwards is that of the work that follows and not of what set it up.
// Returns false where the kernel does not allow it.
inline bool reset_peak_rss() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

struct ChildRun {
  bool ok = false;    // exited with status 0
  std::string out;    // what it wrote to its standard output
  double wall_s = 0;  // from spawn to exit
};

// This process's environment with each `NAME=value` of `set` in place of the
// variable of that name, or added.
inline std::vector<std::string> environment_with(const std::vector<std::string>& set) {
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env(set);
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const std::string& s : set) replaced = replaced || name_of(s) == name_of(*e);
    if (!replaced) env.emplace_back(*e);
  }
  return env;
}

// Runs `args` (the first found on PATH when it has no slash) to its end, with
// this process's environment but for the variables `env` sets.
inline ChildRun run_child(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
  using Clock = std::chrono::steady_clock;
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_entries = environment_with(env);
  std::vector<char*> envp;
  for (auto& e : env_entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  ChildRun run;
  auto start = Clock::now();
  pid_t pid;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return {};
  }
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) run.out.append(buf, std::size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.wall_s = std::chrono::duration<double>(Clock::now() - start).count();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

}  // namespace kiv::bench
