#pragma once

#include <cstddef>
#include <new>

namespace kiv {

inline constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

// A large buffer that is filled in one go faults in far faster as 2 MiB pages
// than as 4 KiB ones: one fault where there would be 512. Asks for them over
// the whole 2 MiB steps inside [data, data + bytes); a smaller buffer, or a
// system without them, keeps ordinary pages.
void advise_huge_pages(void* data, std::size_t bytes);

// Gives the memory of the whole huge-page steps inside [data, data + bytes)
// back to the system, for the part of a buffer that will not be read again.
// Those bytes read as zero if touched later. Returns the end of what was
// given back (data when nothing was), so a caller can go on from there.
void* release_whole_huge_pages(void* data, std::size_t bytes);

// Faults in the pages of [data, data + bytes) with one call, for a buffer about
// to be written through: a fault per page costs many times that. A range of a
// few pages is left to fault in, about as fast as the call; so is every range
// on a system without the call.
void populate_for_writing(void* data, std::size_t bytes);

// Room for `n` elements in `v`, its pages faulted in with one call, for a
// vector about to be filled to about that size.
template <class Vector>
void reserve_populated(Vector& v, std::size_t n) {
  v.reserve(n);
  populate_for_writing(v.data(), n * sizeof(typename Vector::value_type));
}

// `v` made `n` copies of `value` in pages faulted in with one call (a table
// cleared to its size).
template <class Vector>
void assign_populated(Vector& v, std::size_t n, const typename Vector::value_type& value) {
  v.clear();
  reserve_populated(v, n);
  v.assign(n, value);
}

// For a vector that may grow large (a token list): an allocation of two huge
// pages or more starts on a huge-page boundary and asks for them, so all of it
// can have them; smaller ones are ordinary heap blocks.
template <class T>
struct HugePageAllocator {
  using value_type = T;

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < 2 * kHugePageSize) return static_cast<T*>(::operator new(bytes));
    // Whole huge pages, so the tail has them too; room never touched costs nothing.
    const std::size_t whole = (bytes + kHugePageSize - 1) & ~(kHugePageSize - 1);
    void* p = ::operator new (whole, std::align_val_t{kHugePageSize});
    advise_huge_pages(p, whole);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < 2 * kHugePageSize) ::operator delete(p);
    else ::operator delete (p, std::align_val_t{kHugePageSize});
  }

  template <class U>
  friend bool operator==(const HugePageAllocator&, const HugePageAllocator<U>&) noexcept {
    return true;
  }
};

}  // namespace kiv
