// Retain/release statistics: off unless KIV_RC_STATS is set to a non-empty
// value other than "0" when the first counted retain happens.
#include "rt/counters.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "rt/stdio.hpp"

namespace kiv::rt {

// Holds the retain/release tallies and the representation counters, and prints them to standard
// error. Each group has its own switch, read from the environment once, so later changes to the
// variable have no effect. The printing functions do not look at the switches, and they load each
// counter separately, so totals taken while other threads run need not belong to one moment.
std::uint8_t RC_COUNT_ENABLED = 0;
std::atomic<std::uint8_t> RC_COUNT_CHECKED{0};
std::atomic<std::uint64_t> RC_RETAIN_COUNT{0};
std::atomic<std::uint64_t> RC_RELEASE_COUNT{0};
std::atomic<std::uint64_t> SEALED_RETAIN_COUNT{0};
std::atomic<std::uint64_t> SEALED_RELEASE_COUNT{0};

std::uint8_t REPR_VERIFY_ENABLED = 0;
std::atomic<std::uint8_t> REPR_VERIFY_CHECKED{0};
std::atomic<std::uint64_t> COUNTERS[kReprCounterSlots] = {};

namespace {
std::once_flag RC_DECISION;
std::once_flag REPR_DECISION;

bool switched_on(const char* variable) {
  const char* v = std::getenv(variable);
  return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
}

// Names pair with COUNTERS by index, so their order has to follow the slot order.
constexpr std::string_view kReprCounterNames[] = {"sealed_ptr_array_to_tagged", "sealed_array_to_tagged",
                                                  "sealed_any_to_tagged"};
}  // namespace

void ensure_rc_count_init() {
  std::call_once(RC_DECISION, [] { RC_COUNT_ENABLED = switched_on("KIV_RC_STATS") ? 1 : 0; });
}

void ensure_init() {
  std::call_once(REPR_DECISION, [] { REPR_VERIFY_ENABLED = switched_on("KIV_REPR_VERIFY") ? 1 : 0; });
}

void repr_verify_dump() {
  std::vector<std::pair<std::string_view, std::uint64_t>> counts;
  for (std::size_t i = 0; i < std::size(kReprCounterNames); ++i)
    counts.emplace_back(kReprCounterNames[i], COUNTERS[i].load());
  // Largest count first; the stable sort keeps equal counts in table order, so 2, 5, 5 prints the
  // second, third, then first name.
  std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [name, count] : counts) {
    char line[96];
    int n = std::snprintf(line, sizeof line, "[repr] %.*s=%" PRIu64, static_cast<int>(name.size()), name.data(), count);
    if (n > 0) write_stderr_line({line, static_cast<std::size_t>(n)});
  }
}

void print_rc_counters() {
  // The fixed text takes 56 characters and four counters at most 20 digits each, 136 in all, so
  // the line is not cut and n is its true length.
  char line[192];
  int n = std::snprintf(
      line, sizeof line,
      "[rc] retains=%" PRIu64 " releases=%" PRIu64 " sealed_retains=%" PRIu64 " sealed_releases=%" PRIu64,
      RC_RETAIN_COUNT.load(), RC_RELEASE_COUNT.load(), SEALED_RETAIN_COUNT.load(), SEALED_RELEASE_COUNT.load());
  if (n > 0) write_stderr_line({line, static_cast<std::size_t>(n)});
}

}  // namespace kiv::rt
