// Optional retain/release statistics, switched on once per process by the
// KIV_RC_STATS environment variable and printed at exit.
#pragma once

#include <atomic>
#include <cstdint>

#include "kiv/runtime/values.h"

namespace kiv::rt {

extern std::uint8_t RC_COUNT_ENABLED;
extern std::atomic<std::uint8_t> RC_COUNT_CHECKED;
extern std::atomic<std::uint64_t> RC_RETAIN_COUNT;
extern std::atomic<std::uint64_t> RC_RELEASE_COUNT;
extern std::atomic<std::uint64_t> SEALED_RETAIN_COUNT;
extern std::atomic<std::uint64_t> SEALED_RELEASE_COUNT;

// Decides RC_COUNT_ENABLED once; concurrent callers wait for the decision.
void ensure_rc_count_init();

inline void rc_check_once() {
  if (RC_COUNT_CHECKED.load(std::memory_order_acquire) == 0) {
    RC_COUNT_CHECKED.store(1, std::memory_order_release);
    ensure_rc_count_init();
  }
}
inline void rc_count(std::atomic<std::uint64_t>& counter) {
  if (RC_COUNT_ENABLED != 0) counter.fetch_add(1, std::memory_order_relaxed);
}

// The one line the exit routine prints when counting is on.
void print_rc_counters();

// Representation checking: counts how often sealed arrays are converted to
// tagged ones, switched on once per process by KIV_REPR_VERIFY.
inline constexpr int kReprCounterSlots = 5;
enum ReprCounter : int { REPR_SEALED_PTR_TO_TAGGED = 0, REPR_SEALED_TO_TAGGED = 1, REPR_SEALED_ANY_TO_TAGGED = 2 };
extern std::uint8_t REPR_VERIFY_ENABLED;
extern std::atomic<std::uint8_t> REPR_VERIFY_CHECKED;
extern std::atomic<std::uint64_t> COUNTERS[kReprCounterSlots];

// Decides REPR_VERIFY_ENABLED once; concurrent callers wait for the decision.
void ensure_init();

inline void repr_count(ReprCounter slot) {
  if (REPR_VERIFY_CHECKED.load(std::memory_order_acquire) == 0) {
    REPR_VERIFY_CHECKED.store(1, std::memory_order_release);
    ensure_init();
  }
  if (REPR_VERIFY_ENABLED != 0) COUNTERS[slot].fetch_add(1, std::memory_order_relaxed);
}

// One "[repr] name=count" line per named counter, most frequent first.
void repr_verify_dump();

inline void closure_retain(Closure* c) {
  if (c == nullptr) return;
  rc_check_once();
  if (static_cast<std::int32_t>(c->count) < 0) return;
  ++c->count;
  rc_count(RC_RETAIN_COUNT);
}

}  // namespace kiv::rt
