// Runtime faults and async boundaries.
#include "rt/fault.hpp"

#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "rt/map.hpp"
#include "rt/stdio.hpp"

namespace kiv::rt {

namespace {
thread_local std::uint32_t ASYNC_DEPTH = 0;
std::once_flag HOOK;
}  // namespace

bool in_async_boundary() { return ASYNC_DEPTH != 0; }
std::uint32_t async_depth() { return ASYNC_DEPTH; }

DepthGuard::DepthGuard() { ++ASYNC_DEPTH; }
DepthGuard::~DepthGuard() {
  if (ASYNC_DEPTH != 0) --ASYNC_DEPTH;
}

void runtime_fault(const char* message, std::size_t len) {
  if (ASYNC_DEPTH == 0) {
    write_stderr_line({message, len});
    flush_own_buffers();
    std::_Exit(1);
  }
  throw FaultPanic{std::string(message, len)};
}

// C++ exceptions print nothing when raised, so faults are already quiet;
// the once-flag keeps the entry cheap for the callers that run it first.
void install_quiet_fault_hook() {
  std::call_once(HOOK, [] {});
}

std::string caught_message() {
  try {
    throw;
  } catch (const FaultPanic& f) {
    return f.message;
  } catch (const char* text) {
    return text != nullptr ? std::string(text) : std::string("runtime error");
  } catch (const std::string& text) {
    return text;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "runtime error";
  }
}

TaggedVal* boundary_value_or_error(BoundaryResult&& result) {
  if (result.faulted) return make_error_tagged(result.message);
  return result.value;
}

}  // namespace kiv::rt
