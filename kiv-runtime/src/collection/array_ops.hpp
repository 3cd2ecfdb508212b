// Array internals shared by the array, flat-array, sealed-array, combination,
// dynamic and text modules: element widths, the index rule, the bounds fault,
// growth and the conversions between flat elements and tagged slots.
#pragma once

#include <cstdint>
#include <cstring>

#include "kiv/runtime/values.h"

namespace kiv::rt {

inline bool is_flat_kind(uint8_t k) { return (k >= 2 && k <= 5) || (k >= 10 && k <= 15); }

// Bytes per element by kind: 1-15 their scalar widths (6-9 are not element
// kinds and count as slots), sealed arrays their stride, the rest 16.
uint64_t elem_width(uint8_t kind);
uint64_t elem_width_of(const ArrayHeader* a);

[[noreturn]] void bounds_fault(int64_t index, uint64_t length);

// Normalised index (negative counts from the end), or -1 when out of range.
inline int64_t normalise_index(int64_t index, uint64_t length) {
  int64_t i = index < 0 ? index + int64_t(length) : index;
  return i >= 0 && uint64_t(i) < length ? i : -1;
}

// Clamped slice bounds: s = min(max(start, 0), n), e = min(n, max(end, s)).
struct SliceBounds {
  uint64_t start;
  uint64_t end;
};
SliceBounds clamp_slice(int64_t start, int64_t end, uint64_t length);

// A new header, count 1, with a buffer of capacity elements of that kind.
ArrayHeader* array_new(uint8_t kind, uint64_t capacity);
// Doubles the buffer when full (the growth rule of every append).
void grow_full(ArrayHeader* a);
inline void grow_if_full(ArrayHeader* a) {
  if (a->length == a->capacity) grow_full(a);
}
void reserve_elems(ArrayHeader* a, uint64_t needed);
void array_free_shell(ArrayHeader* a);

inline uint8_t* elem_addr(const ArrayHeader* a, uint64_t i) {
  return static_cast<uint8_t*>(a->data) + i * elem_width_of(a);
}
inline TaggedVal* slot_at(const ArrayHeader* a, uint64_t i) { return static_cast<TaggedVal*>(a->data) + i; }

// A flat (or Boolean-byte) element seen as a tagged slot; other kinds read null.
TaggedVal flat_elem_to_slot(uint8_t kind, const void* data, uint64_t i);
// The raw element bits (low `width` bytes) that a value becomes in a flat array.
uint64_t convert_to_flat(uint8_t kind, uint8_t tag, uint64_t payload);
void flat_store(ArrayHeader* a, uint64_t i, uint64_t bits);
// Appends raw bits to a flat array.
void flat_push_bits(ArrayHeader* a, uint64_t bits);

// A bitwise copy of a flat array (capacity at least 4).
ArrayHeader* kiv_array_clone_flat(const ArrayHeader* a);
ArrayHeader* kiv_flat_array_from_i64_keys(const int64_t* keys, uint64_t n, uint8_t kind);

// Appends a slot to a tagged array, taking over its payload's count.
void tagged_push_slot(ArrayHeader* a, TaggedVal slot);

}  // namespace kiv::rt
