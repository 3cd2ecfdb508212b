#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "rt/alloc.hpp"
#include "stream_test_support.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define KIV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define KIV_SANITIZED 1
#endif
#endif

#if defined(KIV_SANITIZED)
// The sanitizers report a failed allocation themselves and cannot run under
// an address-space limit.
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

constexpr int ABORTED = 128 + SIGABRT;
constexpr std::size_t HUGE_SIZE = std::size_t(1) << 62;

// The process's current address-space size in bytes (VmSize).
std::size_t address_space_in_use() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

TEST(Allocation, FailureReportsOutOfMemoryAndAborts) {
  if (SANITIZED) GTEST_SKIP() << "sanitizers take over allocation failures";
  struct Case {
    const char* name;
    void (*body)();
    std::string err;
  } cases[] = {
      {"plain", [] { mem_alloc(HUGE_SIZE); },
       "out of memory: allocating 4611686018427387904 bytes (alignment 8) failed\n"},
      {"aligned and zeroed", [] { mem_alloc_zeroed(HUGE_SIZE, 64); },
       "out of memory: allocating 4611686018427387904 bytes (alignment 64) failed\n"},
      {"grown", [] { mem_realloc(mem_alloc(16), HUGE_SIZE); },
       "out of memory: allocating 4611686018427387904 bytes (alignment 8) failed\n"},
      {"string", [] { string_alloc_for_copy(UINT32_MAX); },
       "out of memory: allocating " + std::to_string(sizeof(KivString) + UINT32_MAX) + " bytes (alignment 8) failed\n"},
      {"container",
       [] {
         std::vector<char> v;
         v.reserve(HUGE_SIZE);
         std::fprintf(stderr, "%p", static_cast<void*>(v.data()));
       },
       "out of memory: allocating 4611686018427387904 bytes (alignment 8) failed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The string case needs a limit to fail at 4 GiB.
    ChildResult r = run_child([&] {
      rlimit limit{address_space_in_use() + (std::size_t(1) << 30), RLIM_INFINITY};
      setrlimit(RLIMIT_AS, &limit);
      c.body();
    });
    EXPECT_EQ(r.status, ABORTED);
    EXPECT_EQ(r.err, c.err);
  }
}

// The whole output of a child is held twice over (the pipe's bytes, then the
// String): under an address-space limit that is the first allocation to fail,
// which must end the process with the report rather than a write through null.
TEST(Allocation, ExecOutputBeyondTheAddressSpaceEndsWithTheReport) {
  if (SANITIZED) GTEST_SKIP() << "sanitizers cannot run under an address-space limit";
  for (int run = 0; run < 3; ++run) {
    ChildResult r = run_child([] {
      rlimit limit{address_space_in_use() + (std::size_t(512) << 20), RLIM_INFINITY};
      setrlimit(RLIMIT_AS, &limit);
      OwnedString head(make_string("head"));
      OwnedVal args(tagged_array({str("-c"), str("314572800"), str("/dev/zero")}));
      kiv_process_exec(head.get(), args.get());
    });
    EXPECT_EQ(r.status, ABORTED) << r.err;
    EXPECT_EQ(r.err.rfind("out of memory: ", 0), 0u) << r.err;
  }
}

}  // namespace
