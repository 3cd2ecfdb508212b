// Depth bounds for operations that walk nested values, so deep nesting can
// neither overflow the stack on destruction nor on comparison.
#pragma once

#include <vector>

#include "rt/fault.hpp"

namespace kiv::rt {

inline constexpr int kMaxDestroyDepth = 64;
inline constexpr int kMaxCompareDepth = 4096;

// Runs Fn(obj), a walk that may reach further objects of its kind (a
// destruction at count zero, a freeze). Calls nested deeper than a fixed depth
// are queued and run by the outermost one.
template <typename T, void (*Fn)(T*)>
void run_bounded(T* obj) {
  thread_local int depth = 0;
  thread_local std::vector<T*> pending;
  if (depth >= kMaxDestroyDepth) {
    pending.push_back(obj);
    return;
  }
  ++depth;
  Fn(obj);
  if (depth == 1) {
    while (!pending.empty()) {
      T* next = pending.back();
      pending.pop_back();
      Fn(next);
    }
  }
  --depth;
}

// Counts one level of a nested comparison for its scope; too deep faults.
class CompareDepth {
 public:
  CompareDepth() {
    if (++depth() > kMaxCompareDepth) {
      --depth();
      runtime_fault("Runtime error: values nested too deeply to compare");
    }
  }
  ~CompareDepth() { --depth(); }
  CompareDepth(const CompareDepth&) = delete;
  CompareDepth& operator=(const CompareDepth&) = delete;

 private:
  static int& depth() {
    thread_local int d = 0;
    return d;
  }
};

}  // namespace kiv::rt
