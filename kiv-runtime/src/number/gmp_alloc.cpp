/*
 * Adapts the runtime's allocator to GMP's hook signatures, dropping the block sizes GMP passes
 * along; concurrent first callers wait until the hooks are in place.
 */
#include "number/gmp_alloc.h"

#include <mutex>

#include "rt/alloc.hpp"

namespace kiv::rt {
namespace {

void* gmp_rt_alloc(size_t n) { return mem_alloc(n); }

void* gmp_rt_realloc(void* p, size_t, size_t n) { return mem_realloc(p, n); }

void gmp_rt_free(void* p, size_t) { mem_free(p); }

}  // namespace

void gmp_ensure_alloc() {
  static std::once_flag once;
  std::call_once(once, [] { mp_set_memory_functions(gmp_rt_alloc, gmp_rt_realloc, gmp_rt_free); });
}

}  // namespace kiv::rt
