/*
 * Supplies large buffers as anonymous private mappings that can grow or shrink by moving pages
 * instead of copying bytes. Failure is reported as nullptr, which is also what other platforms
 * than Linux get.
 */
#include "kiv/common/plain_vector.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kiv::plain_vector_detail {

#if defined(__linux__)

void* map_bytes(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// The address may change, so the old pointer is dead after success; after a failure the old
// mapping still stands.
void* remap_bytes(void* data, std::size_t bytes, std::size_t new_bytes) {
  void* p = mremap(data, bytes, new_bytes, MREMAP_MAYMOVE);
  return p == MAP_FAILED ? nullptr : p;
}

void unmap_bytes(void* data, std::size_t bytes) { munmap(data, bytes); }

#else

// Without a way to move pages, large buffers stay heap blocks.
void* map_bytes(std::size_t) { return nullptr; }
void* remap_bytes(void*, std::size_t, std::size_t) { return nullptr; }
void unmap_bytes(void*, std::size_t) {}

#endif

}  // namespace kiv::plain_vector_detail
