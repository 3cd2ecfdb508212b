// Per-thread recycling of small blocks of a few fixed sizes (short strings,
// map and array headers with their entries inline). A freed block waits on
// its thread's list for its size and is handed out again by the next take of
// that size, without a trip through the allocator. Every pooled block came
// from mem_alloc, so one may always be given to mem_free instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rt/alloc.hpp"

namespace kiv::rt {

// Sizes are whole words from 16 bytes up to this.
inline constexpr std::size_t POOLED_BLOCK_MAX = 256;

inline constexpr bool poolable_size(std::size_t bytes) {
  return bytes >= 16 && bytes <= POOLED_BLOCK_MAX && bytes % 8 == 0;
}

namespace block_pool_detail {

// The link lives in a block's second word: the first (a value's count and
// length) is left as it was, so a late release of a value already freed still
// sees its count at 0 and leaves the block alone.
struct FreeBlock {
  std::uint64_t header;
  FreeBlock* next;
};

// What one thread keeps waiting at most; blocks freed past it go back to the
// allocator. Sized for a burst such as the matches of a long search, all
// freed together and made again by the next search.
inline constexpr std::size_t POOL_BUDGET_BYTES = std::size_t{64} << 20;

inline constexpr std::size_t CLASSES = POOLED_BLOCK_MAX / 8 - 1;
inline constexpr std::size_t class_of(std::size_t bytes) { return bytes / 8 - 2; }

enum class State : std::uint8_t { Unused, Live, Gone };

// Trivially destructible, so it stays readable while the thread's other
// objects are torn down (their values may be freed after the lists are).
struct ThreadLists {
  FreeBlock* heads[CLASSES];
  std::size_t held_bytes;
  State state;
};

extern constinit thread_local ThreadLists LISTS;

void* take_fresh(std::size_t bytes);
void give_slow(void* p, std::size_t bytes);

}  // namespace block_pool_detail

// A block of `bytes` (poolable_size), its contents undefined.
inline void* pooled_block_take(std::size_t bytes) {
  using namespace block_pool_detail;
  FreeBlock*& head = LISTS.heads[class_of(bytes)];
  FreeBlock* b = head;
  if (b == nullptr) return take_fresh(bytes);
  head = b->next;
  // The next block of this size is wanted soon and has most likely left the
  // cache since it was freed: fetching all its lines now hides the misses of
  // both the next take and the writes that fill the block.
  if (head != nullptr) {
    const char* next = reinterpret_cast<const char*>(head);
    for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(next + at, 1);
    __builtin_prefetch(next + bytes - 1, 1);
  }
  LISTS.held_bytes -= bytes;
  return b;
}

// Takes back a block of `bytes` (poolable_size) from pooled_block_take or
// mem_alloc.
inline void pooled_block_give(void* p, std::size_t bytes) {
  using namespace block_pool_detail;
  ThreadLists& lists = LISTS;
  if (lists.state != State::Live || lists.held_bytes + bytes > POOL_BUDGET_BYTES) {
    give_slow(p, bytes);
    return;
  }
  auto* b = static_cast<FreeBlock*>(p);
  FreeBlock*& head = lists.heads[class_of(bytes)];
  b->next = head;
  head = b;
  lists.held_bytes += bytes;
}

}  // namespace kiv::rt
