#include "kiv/lsp/allocator_settings.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kiv::lsp {

// Setting the pad also stops glibc from raising its mapping threshold as
// blocks are freed: every block above 128 KiB (a reply's text, a formatted
// document) would be mapped, faulted in and unmapped again on each use, in
// huge pages zeroed afresh. Blocks up to 32 MiB come from the kept heap.
const char* allocator_tunables() {
  return "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=33554432:glibc.malloc.mmap_threshold=33554432";
}

void restart_with_allocator_settings(char** argv) {
#ifdef __GLIBC__
  const char* settings = allocator_tunables();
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

}  // namespace kiv::lsp
