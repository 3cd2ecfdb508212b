// The blocks strings live in, inline for the paths that make and free a
// string per value (CSV fields, map entries): short strings come from the
// thread's pooled blocks, longer ones from the allocator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kiv/runtime/values.h"
#include "rt/alloc.hpp"
#include "rt/block_pool.hpp"
#include "rt/long_strings.hpp"

namespace kiv::rt {

inline constexpr std::uint32_t STRING_POOL_MAX_LENGTH = 32;

// The block of a short string: its header and its text in whole words.
inline std::size_t short_string_block_bytes(std::uint32_t length) {
  return sizeof(KivString) + (std::size_t{length} + 7) / 8 * 8;
}

// A new string (count 1, hash 0) whose text the caller fills completely.
inline KivString* take_string_block(std::uint32_t length) {
  void* block = length > STRING_POOL_MAX_LENGTH ? mem_alloc(sizeof(KivString) + length, 8)
                                                : pooled_block_take(short_string_block_bytes(length));
  auto* s = static_cast<KivString*>(block);
  s->count = 1;
  s->length = length;
  s->hash = 0;
  return s;
}

// Gives a string's block back, whatever its count says.
inline void give_string_block(KivString* s) {
  if (s->length > STRING_POOL_MAX_LENGTH) {
    if (s->length >= LONG_STRING_BYTES) note_long_string_freed();
    mem_free(s);
    return;
  }
  pooled_block_give(s, short_string_block_bytes(s->length));
}

}  // namespace kiv::rt
