// The arrays the core itself builds (key lists, lines, deep copies).
#include "rt/alloc.hpp"
#include "rt/peers.hpp"
#include "rt/record.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt {

void array_release(ArrayHeader* a) { kiv_array_release(a); }

// Capacity is at least 4 slots: n = 0 reserves 4, n = 10 reserves 10. The slots stay uninitialised
// until pushed.
ArrayHeader* tagged_array_new(std::uint64_t n) {
  auto* a = mem_new_zeroed<ArrayHeader>();
  a->count = 1;
  a->elem_kind = KIV_ELEM_TAGGED;
  a->capacity = n < 4 ? 4 : n;
  a->data = mem_alloc(a->capacity * sizeof(TaggedVal));
  return a;
}

// The slot is copied bit for bit without a retain, so the array takes over the caller's reference.
void tagged_array_push(ArrayHeader* a, TaggedVal slot) {
  if (a->length == a->capacity) {
    a->capacity = a->capacity < 4 ? 4 : a->capacity * 2;
    a->data = mem_grow(static_cast<TaggedVal*>(a->data), a->capacity);
  }
  static_cast<TaggedVal*>(a->data)[a->length++] = slot;
}

}  // namespace kiv::rt
