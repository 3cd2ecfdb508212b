#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "kiv/lsp/backend.hpp"

namespace {

// The heap of a fresh process is faulted in 4 KiB at a time as an analysis fills
// it, and with the allocator's defaults it is grown in small steps and handed back
// when freed: the first analysis of a large document took several times as long as
// the same analysis once warm. Huge pages, a heap grown and kept in steps of 32 MiB,
// make the first as quick as the next ones. glibc takes these settings only from the
// environment at process start, so the server sets them and executes itself again,
// once. Settings of the allocator that the user chose are left as they are, and any
// of them (say, under a profiler whose children run natively) keeps the process.
void restart_with_allocator_settings(char** argv) {
#ifdef __GLIBC__
  constexpr const char* settings = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=33554432";
  const char* found = std::getenv("GLIBC_TUNABLES");
  std::string given = found ? found : "";
  if (given.find("glibc.malloc.") != std::string::npos) return;
  std::string value = given.empty() ? settings : given + ":" + settings;
  // The path the link names, rather than the link itself: under a tool such as
  // valgrind the link is the tool's own program.
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0 || setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
  self[length] = '\0';
  execv(self, argv);
  // Not executed again: serve with the defaults.
  if (found) setenv("GLIBC_TUNABLES", given.c_str(), 1);
  else unsetenv("GLIBC_TUNABLES");
#else
  (void)argv;
#endif
}

}  // namespace

int main(int, char** argv) {
  restart_with_allocator_settings(argv);
  // A closed editor pipe must surface as a failed write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  return kiv::lsp::run_server(STDIN_FILENO, STDOUT_FILENO);
}
