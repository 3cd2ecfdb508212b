#include "rt/alloc.hpp"

#include <mimalloc.h>

namespace kiv::rt {

void* mem_alloc(std::size_t size, std::size_t align) { return mi_malloc_aligned(size == 0 ? 1 : size, align); }

void* mem_alloc_zeroed(std::size_t size, std::size_t align) {
  return mi_zalloc_aligned(size == 0 ? 1 : size, align);
}

void* mem_realloc(void* p, std::size_t size, std::size_t align) {
  return mi_realloc_aligned(p, size == 0 ? 1 : size, align);
}

void mem_free(void* p) { mi_free(p); }

}  // namespace kiv::rt
