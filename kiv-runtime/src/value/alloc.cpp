#include "rt/alloc.hpp"

#include <mimalloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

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

void out_of_memory(std::size_t size, std::size_t align) {
  // Formatted on the stack and written straight to the descriptor: nothing
  // here may allocate.
  char text[128];
  int n = std::snprintf(text, sizeof text, "out of memory: allocating %zu bytes (alignment %zu) failed\n", size, align);
  if (n > 0) {
    ssize_t written = ::write(STDERR_FILENO, text, std::min(static_cast<std::size_t>(n), sizeof text - 1));
    (void)written;  // the process ends either way
  }
  std::abort();
}

namespace {

void* checked(void* p, std::size_t size, std::size_t align) {
  if (p == nullptr) out_of_memory(size, align);
  return p;
}

}  // namespace

#if defined(KIV_C_ALLOCATOR)
// Sanitized builds use the C allocator, which the sanitizers intercept:
// ThreadSanitizer cannot see the ordering inside an uninstrumented mimalloc (a
// block freed on one thread and handed out on another looks like a race), and
// the leak checker neither tracks mimalloc blocks nor scans them for pointers,
// so what they hold would look lost.
void* mem_alloc(std::size_t size, std::size_t align) {
  void* p = nullptr;
  if (posix_memalign(&p, align < sizeof(void*) ? sizeof(void*) : align, size == 0 ? 1 : size) != 0) p = nullptr;
  return checked(p, size, align);
}

void* mem_alloc_zeroed(std::size_t size, std::size_t align) {
  void* p = mem_alloc(size, align);
  std::memset(p, 0, size == 0 ? 1 : size);
  return p;
}

void* mem_realloc(void* p, std::size_t size, std::size_t align) {
  if (align <= alignof(std::max_align_t)) return checked(std::realloc(p, size == 0 ? 1 : size), size, align);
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

namespace {
void* mi_take(std::size_t size, std::size_t align) noexcept {
  std::size_t n = size == 0 ? 1 : size;
  return align <= kPlainAlign ? mi_malloc(n) : mi_malloc_aligned(n, align);
}
}  // namespace

void* mem_alloc(std::size_t size, std::size_t align) { return checked(mi_take(size, align), size, align); }

void* mem_alloc_zeroed(std::size_t size, std::size_t align) {
  std::size_t n = size == 0 ? 1 : size;
  return checked(align <= kPlainAlign ? mi_zalloc(n) : mi_zalloc_aligned(n, align), size, align);
}

void* mem_realloc(void* p, std::size_t size, std::size_t align) {
  std::size_t n = size == 0 ? 1 : size;
  return checked(align <= kPlainAlign ? mi_realloc(p, n) : mi_realloc_aligned(p, n, align), size, align);
}

void mem_free(void* p) { mi_free(p); }

namespace {

// What operator new does on failure: the program's new-handler while it has
// one, else the report and the end of the process (no bad_alloc unwinds
// through the C entry points).
void* new_or_end(std::size_t size, std::size_t align) {
  for (;;) {
    if (void* p = mi_take(size, align)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) out_of_memory(size, align);
    handler();
  }
}

}  // namespace
#endif

}  // namespace kiv::rt

#if !defined(KIV_C_ALLOCATOR)
// The runtime's containers (and the C++ libraries it calls) allocate through
// operator new. These replacements give them the same allocator and the same
// end as every other runtime allocation; the nothrow forms still answer null.
// Plain new keeps mimalloc's own alignment, as its operator new does.
// (Sanitized builds keep the sanitizers' own operator new.)
namespace {
constexpr std::size_t kNewAlign = kiv::rt::kPlainAlign;
}

void* operator new(std::size_t n) { return kiv::rt::new_or_end(n, kNewAlign); }
void* operator new[](std::size_t n) { return kiv::rt::new_or_end(n, kNewAlign); }
void* operator new(std::size_t n, std::align_val_t a) { return kiv::rt::new_or_end(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return kiv::rt::new_or_end(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return kiv::rt::mi_take(n, kNewAlign); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return kiv::rt::mi_take(n, kNewAlign); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return kiv::rt::mi_take(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return kiv::rt::mi_take(n, static_cast<std::size_t>(a));
}

void operator delete(void* p) noexcept { mi_free(p); }
void operator delete[](void* p) noexcept { mi_free(p); }
void operator delete(void* p, std::size_t) noexcept { mi_free(p); }
void operator delete[](void* p, std::size_t) noexcept { mi_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { mi_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { mi_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { mi_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { mi_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { mi_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { mi_free(p); }
#endif
