// The arrays the core itself builds (key lists, lines, deep copies).
#include <cstring>

#include "rt/alloc.hpp"
#include "rt/block_pool.hpp"
#include "rt/peers.hpp"
#include "rt/record.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt {

void array_release(ArrayHeader* a) { kiv_array_release(a); }

ArrayHeader* tagged_array_new(std::uint64_t n) {
  auto* a = mem_new_zeroed<ArrayHeader>();
  a->count = 1;
  a->elem_kind = KIV_ELEM_TAGGED;
  a->capacity = n < 4 ? 4 : n;
  a->data = mem_alloc(a->capacity * sizeof(TaggedVal));
  return a;
}

ArrayHeader* tagged_array_with_inline_room(std::uint64_t n) {
  std::uint64_t cap = n < 1 ? 1 : n;
  std::size_t bytes = inline_array_bytes(cap);
  auto* a = static_cast<ArrayHeader*>(poolable_size(bytes) ? pooled_block_take(bytes) : mem_alloc(bytes));
  std::memset(a, 0, sizeof(ArrayHeader));
  a->count = 1;
  a->elem_kind = KIV_ELEM_TAGGED;
  a->capacity = cap;
  a->data = a + 1;
  return a;
}

// Allocators keep the blocks of one size class together, and a tagged array's
// own data block (whole 16-byte slots) is never of a 56-byte header's class,
// so data that starts right after the header can only be inline data.
bool array_data_inline(const ArrayHeader* a) { return a->elem_kind == KIV_ELEM_TAGGED && a->data == a + 1; }

std::size_t inline_array_bytes(std::uint64_t capacity) { return sizeof(ArrayHeader) + capacity * sizeof(TaggedVal); }

void* array_data_resized(ArrayHeader* a, std::size_t bytes) {
  if (!array_data_inline(a)) return mem_realloc(a->data, bytes);
  void* moved = mem_alloc(bytes);
  std::size_t kept = a->capacity * sizeof(TaggedVal);
  std::memcpy(moved, a->data, kept < bytes ? kept : bytes);
  return moved;
}

void tagged_array_push(ArrayHeader* a, TaggedVal slot) {
  if (a->length == a->capacity) {
    std::uint64_t grown = a->capacity < 4 ? 4 : a->capacity * 2;
    a->data = array_data_resized(a, grown * sizeof(TaggedVal));
    a->capacity = grown;
  }
  // Word by word: a slot handed over in registers and copied whole would be
  // stored in halves and read back as one, which stalls the store queue.
  TaggedVal* dst = static_cast<TaggedVal*>(a->data) + a->length++;
  std::uint64_t head = slot.tag;
  std::memcpy(dst, &head, sizeof head);
  dst->payload = slot.payload;
}

}  // namespace kiv::rt
