/*
 * Makes GMP take its number memory from mimalloc; the adapters drop the old sizes GMP passes, and
 * call_once installs them a single time.
 */
#include "gmp_alloc.h"

#include <mimalloc.h>

#include <mutex>

namespace kiv::rt {
namespace {

void* gmp_mi_alloc(size_t n) { return mi_malloc(n); }

void* gmp_mi_realloc(void* p, size_t, size_t n) { return mi_realloc(p, n); }

void gmp_mi_free(void* p, size_t) { mi_free(p); }

}  // namespace

void gmp_ensure_alloc() {
    static std::once_flag once;
    std::call_once(once, [] { mp_set_memory_functions(gmp_mi_alloc, gmp_mi_realloc, gmp_mi_free); });
}

}  // namespace kiv::rt
