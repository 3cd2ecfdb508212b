#include "rt/alloc.hpp"

#include <mimalloc.h>

#include <cstdlib>

// GCC names the sanitizers with macros, Clang with __has_feature.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define KIV_C_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define KIV_C_ALLOCATOR 1
#endif
#endif

#if defined(KIV_C_ALLOCATOR)
#include <malloc.h>

#include <cstring>
#endif

namespace kiv::rt {

#if defined(KIV_C_ALLOCATOR)
// Sanitized builds use the C allocator, which the sanitizers intercept:
// ThreadSanitizer cannot see the ordering inside an uninstrumented mimalloc (a
// block freed on one thread and handed out on another looks like a race), and
// the leak checker neither tracks mimalloc blocks nor scans them for pointers,
// so what they hold would look lost.
namespace {
void* checked(void* p) {
  if (p == nullptr) std::abort();
  return p;
}
}  // namespace

void* mem_alloc(std::size_t size, std::size_t align) {
  void* p = nullptr;
  if (posix_memalign(&p, align < sizeof(void*) ? sizeof(void*) : align, size == 0 ? 1 : size) != 0) std::abort();
  return p;
}

void* mem_alloc_zeroed(std::size_t size, std::size_t align) {
  void* p = mem_alloc(size, align);
  std::memset(p, 0, size == 0 ? 1 : size);
  return p;
}

void* mem_realloc(void* p, std::size_t size, std::size_t align) {
  if (align <= alignof(std::max_align_t)) return checked(std::realloc(p, size == 0 ? 1 : size));
  void* q = mem_alloc(size, align);
  if (p != nullptr) {
    std::size_t old = malloc_usable_size(p);
    std::memcpy(q, p, old < size ? old : size);
    std::free(p);
  }
  return q;
}

void mem_free(void* p) { std::free(p); }
#else
// Memory a program frees stays committed for a second before it goes back to
// the system, so that a program freeing one large value and building the next
// (a parsed document after another) reuses its pages instead of faulting in
// fresh ones. A MIMALLOC_DECOMMIT_DELAY in the environment still wins.
// (mimalloc reads its options when it loads, before this runs.)
const bool DECOMMIT_DELAY_SET = [] {
  if (std::getenv("MIMALLOC_DECOMMIT_DELAY") == nullptr) mi_option_set(mi_option_decommit_delay, 1000);
  return true;
}();

// Every mimalloc block is at least 8-aligned, so the common alignment takes
// the plain entry points, which skip the aligned path's checks.
constexpr std::size_t kPlainAlign = 8;

void* mem_alloc(std::size_t size, std::size_t align) {
  if (align <= kPlainAlign) return mi_malloc(size == 0 ? 1 : size);
  return mi_malloc_aligned(size == 0 ? 1 : size, align);
}

void* mem_alloc_zeroed(std::size_t size, std::size_t align) {
  if (align <= kPlainAlign) return mi_zalloc(size == 0 ? 1 : size);
  return mi_zalloc_aligned(size == 0 ? 1 : size, align);
}

void* mem_realloc(void* p, std::size_t size, std::size_t align) {
  if (align <= kPlainAlign) return mi_realloc(p, size == 0 ? 1 : size);
  return mi_realloc_aligned(p, size == 0 ? 1 : size, align);
}

void mem_free(void* p) { mi_free(p); }
#endif

}  // namespace kiv::rt
