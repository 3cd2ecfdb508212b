// Retain/release statistics: off unless KIV_RC_STATS is set to a non-empty
// value other than "0" when the first counted retain happens.
#include "rt/counters.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "rt/stdio.hpp"

namespace kiv::rt {

// Holds process-wide totals of reference-count traffic, together with a flag that is decided once.
// The printer loads each total separately, so a line printed while other threads run is not one
// consistent snapshot.
std::uint8_t RC_COUNT_ENABLED = 0;
std::atomic<std::uint8_t> RC_COUNT_CHECKED{0};
std::atomic<std::uint64_t> RC_RETAIN_COUNT{0};
std::atomic<std::uint64_t> RC_RELEASE_COUNT{0};
std::atomic<std::uint64_t> SEALED_RETAIN_COUNT{0};
std::atomic<std::uint64_t> SEALED_RELEASE_COUNT{0};

namespace {
std::once_flag RC_DECISION;

bool stats_requested() {
  const char* v = std::getenv("KIV_RC_STATS");
  return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
}
}  // namespace

void ensure_rc_count_init() {
  // Later changes to the environment have no effect, and concurrent first callers wait for the one
  // decision.
  std::call_once(RC_DECISION, [] { RC_COUNT_ENABLED = stats_requested() ? 1 : 0; });
}

void print_rc_counters() {
  // The labels take 56 characters and four 64-bit numbers at most 20 each, so 136 characters and
  // the terminator fit without truncation.
  char line[192];
  int n = std::snprintf(line, sizeof line,
                        "[rc] retains=%" PRIu64 " releases=%" PRIu64 " sealed_retains=%" PRIu64
                        " sealed_releases=%" PRIu64,
                        RC_RETAIN_COUNT.load(), RC_RELEASE_COUNT.load(), SEALED_RETAIN_COUNT.load(),
                        SEALED_RELEASE_COUNT.load());
  if (n > 0) write_stderr_line({line, static_cast<std::size_t>(n)});
}

}  // namespace kiv::rt
