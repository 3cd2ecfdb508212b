// Runtime faults: one exception type, raised by runtime_fault and caught only
// at async boundaries. Outside every boundary a fault prints its message and
// ends the process with status 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "kiv/runtime/values.h"

namespace kiv::rt {

struct FaultPanic {
  std::string message;
};

[[noreturn]] void runtime_fault(const char* message, std::size_t len);
[[noreturn]] inline void runtime_fault(std::string_view message) { runtime_fault(message.data(), message.size()); }

bool in_async_boundary();
std::uint32_t async_depth();
void install_quiet_fault_hook();

// Raises the thread's boundary count for its lifetime, unwinding included.
class DepthGuard {
 public:
  DepthGuard();
  ~DepthGuard();
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

// What a boundary gives back: the body's value (owned, possibly null) or the
// message of the fault that unwound it.
struct BoundaryResult {
  bool faulted = false;
  TaggedVal* value = nullptr;
  std::string message;
};

// The message of whatever a boundary caught; call inside a catch handler.
std::string caught_message();

template <typename Body>
BoundaryResult with_async_boundary(Body&& body) {
  BoundaryResult result;
  try {
    DepthGuard guard;
    result.value = std::forward<Body>(body)();
  } catch (...) {
    result.faulted = true;
    result.message = caught_message();
  }
  return result;
}

// A boundary whose fault becomes an error value (see make_error_tagged).
TaggedVal* boundary_value_or_error(BoundaryResult&& result);

}  // namespace kiv::rt
