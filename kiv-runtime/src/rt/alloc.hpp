// The runtime's one allocator: every runtime object comes from mimalloc (from
// the C allocator in sanitized builds, which the sanitizers can follow).
// Exhausted memory ends the process through `out_of_memory`, so none of these
// returns null.
#pragma once

#include <cstddef>
#include <new>

namespace kiv::rt {

// Reports "out of memory" with the size and alignment asked for on standard
// error and aborts; the one end of every failed runtime allocation.
[[noreturn]] void out_of_memory(std::size_t size, std::size_t align);

void* mem_alloc(std::size_t size, std::size_t align = 8);
void* mem_alloc_zeroed(std::size_t size, std::size_t align = 8);
void* mem_realloc(void* p, std::size_t size, std::size_t align = 8);
void mem_free(void* p);

template <typename T>
T* mem_new_zeroed(std::size_t count = 1) {
  return static_cast<T*>(mem_alloc_zeroed(sizeof(T) * count, alignof(T) < 8 ? 8 : alignof(T)));
}

// Growable array of plain words in runtime memory.
template <typename T>
T* mem_grow(T* p, std::size_t new_count) {
  return static_cast<T*>(mem_realloc(p, sizeof(T) * new_count, alignof(T) < 8 ? 8 : alignof(T)));
}

}  // namespace kiv::rt
