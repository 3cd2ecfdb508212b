/*
 * Advises the kernel about the memory under a buffer: back it with huge pages, give whole huge
 * pages back, or fault pages in ahead of a write. Where the platform lacks the flag for the first
 * or the last of these, that call does nothing.
 */
#include "kiv/common/huge_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace kiv {

void advise_huge_pages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  const auto begin = reinterpret_cast<uintptr_t>(data);
  // Rounds the start up and the end down, so that just the huge pages lying wholly inside the
  // range are advised; neighbouring data is left alone.
  const uintptr_t first = (begin + kHugePageSize - 1) & ~(kHugePageSize - 1);
  const uintptr_t last = (begin + bytes) & ~(kHugePageSize - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// Returns the end of the dropped pages, or data itself when nothing was dropped. The dropped pages
// lose their contents.
void* release_whole_huge_pages(void* data, std::size_t bytes) {
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kHugePageSize - 1) & ~(kHugePageSize - 1);
  const uintptr_t last = (begin + bytes) & ~(kHugePageSize - 1);
  if (last <= first || madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) return data;
  return reinterpret_cast<void*>(last);
}

void populate_for_writing(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  constexpr std::size_t kFewPages = std::size_t{16} << 10;
  // Below 16 KiB the call is skipped and pages fault in on first write.
  if (bytes < kFewPages) return;
  // madvise wants a page-aligned start; the page holding `data` is being written anyway.
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
  const auto end = reinterpret_cast<uintptr_t>(data) + bytes;
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace kiv
