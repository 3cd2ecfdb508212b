// Flat typed arrays: one template per operation, instantiated for the ten
// scalar kinds by one macro.
#include <algorithm>

#include "collection/array_ops.hpp"
#include "kiv/runtime/arrays.h"
#include "rt/alloc.hpp"

namespace kiv::rt {
namespace {

// Views the untyped data pointer as an array of T. Nothing compares T with the array's element
// kind, so each caller must pass the type the array was created with; a wrong T changes both the
// step between elements and their meaning.
template <typename T>
T* elems(const ArrayHeader* a) {
  return static_cast<T*>(a->data);
}

// Here n is room, not length: unlike flat_alloc_filled, this never sets length. Small requests are
// rounded up, so n = 2 reserves 4 elements and the first pushes need no growth.
template <typename T, uint8_t Kind>
ArrayHeader* flat_alloc(uint64_t n) {
  return array_new(Kind, std::max<uint64_t>(n, 4));
}

// Produces an array that is full from the start, with length equal to n. For n = 0 it still
// reserves one element, writes nothing and leaves length 0.
template <typename T, uint8_t Kind>
ArrayHeader* flat_alloc_filled(uint64_t n, T fill) {
  ArrayHeader* a = array_new(Kind, std::max<uint64_t>(n, 1));
  std::fill_n(elems<T>(a), n, fill);
  a->length = n;
  return a;
}

template <typename T>
uint64_t checked_index(const ArrayHeader* a, int64_t index) {
  // A negative result marks an index outside the array. The fault receives the caller's original
  // index, not the normalised one. Control must not come back from it, as the cast below would
  // turn a negative i into a huge offset.
  int64_t i = normalise_index(index, a->length);
  if (i < 0) bounds_fault(index, a->length);
  return uint64_t(i);
}

template <typename T>
T flat_get(const ArrayHeader* a, int64_t index) {
  return elems<T>(a)[checked_index<T>(a, index)];
}

template <typename T>
void flat_set(ArrayHeader* a, int64_t index, T value) {
  elems<T>(a)[checked_index<T>(a, index)] = value;
}

template <typename T>
void flat_push(ArrayHeader* a, T value) {
  // Growth comes before the data pointer is read, because it may move the storage. With length 5
  // the value then lands in slot 5 and length becomes 6.
  grow_if_full(a);
  elems<T>(a)[a->length++] = value;
}

template <typename T>
void flat_concat_into(ArrayHeader* dst, const ArrayHeader* src) {
  if (src == nullptr || src->length == 0) return;
  // Taking n first and reading src->data only after the reserve lets an array be appended to
  // itself: with length 3, elements 0 to 2 are copied to slots 3 to 5 and length becomes 6.
  uint64_t n = src->length;
  reserve_elems(dst, dst->length + n);
  std::memmove(elems<T>(dst) + dst->length, src->data, n * sizeof(T));
  dst->length += n;
}

// Copies the clamped range into new storage, so later writes to either array do not show in the
// other. Bounds 2 and 5 give n = 3, room for 4 and length 3.
template <typename T, uint8_t Kind>
ArrayHeader* flat_slice(const ArrayHeader* a, int64_t start, int64_t end) {
  SliceBounds b = clamp_slice(start, end, a->length);
  uint64_t n = b.end - b.start;
  ArrayHeader* out = array_new(Kind, std::max<uint64_t>(n, 4));
  std::memcpy(out->data, elems<T>(a) + b.start, n * sizeof(T));
  out->length = n;
  return out;
}

// Compares raw bytes, so T supplies only the element width and unsigned types can stand for signed
// ones. Two null pointers are equal, one null is not. Bytes would be the wrong test for floats:
// 0.0 and -0.0 differ in bits yet compare equal.
template <typename T>
bool flat_eq(const ArrayHeader* a, const ArrayHeader* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr || a->length != b->length) return false;
  return std::memcmp(a->data, b->data, a->length * sizeof(T)) == 0;
}

// Builds a separate array of tagged slots and leaves the source as it is. Kind tells
// flat_elem_to_slot how to read each element, so it must match the source's real kind.
template <uint8_t Kind>
ArrayHeader* flat_to_tagged(const ArrayHeader* a) {
  ArrayHeader* out = array_new(KIV_ELEM_TAGGED, std::max<uint64_t>(a->length, 4));
  for (uint64_t i = 0; i < a->length; ++i) *slot_at(out, i) = flat_elem_to_slot(Kind, a->data, i);
  out->length = a->length;
  return out;
}

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;

// T fixes the element step while KIND is what the header records, so the two must describe the
// same scalar; the macro cannot check that. Equality is left out because it is defined for the
// integer kinds only.
#define KIV_FLAT_ARRAY_DEFS(S, T, KIND)                                                                            \
  ArrayHeader* kiv_flat_array_alloc_##S(uint64_t n) { return flat_alloc<T, KIND>(n); }                             \
  ArrayHeader* kiv_flat_array_alloc_filled_##S(uint64_t n, T fill) { return flat_alloc_filled<T, KIND>(n, fill); } \
  T kiv_flat_array_get_##S(const ArrayHeader* a, int64_t index) { return flat_get<T>(a, index); }                  \
  void kiv_flat_array_set_##S(ArrayHeader* a, int64_t index, T value) { flat_set<T>(a, index, value); }            \
  void kiv_flat_array_push_##S(ArrayHeader* a, T value) { flat_push<T>(a, value); }                                \
  void kiv_flat_array_concat_into_##S(ArrayHeader* dst, const ArrayHeader* src) { flat_concat_into<T>(dst, src); } \
  ArrayHeader* kiv_flat_array_slice_##S(const ArrayHeader* a, int64_t start, int64_t end) {                        \
    return flat_slice<T, KIND>(a, start, end);                                                                     \
  }                                                                                                                \
  void kiv_flat_array_free_##S(ArrayHeader* a) { kiv_array_free(a); }                                              \
  ArrayHeader* kiv_flat_to_tagged_##S(const ArrayHeader* a) { return flat_to_tagged<KIND>(a); }

extern "C" {

KIV_FLAT_ARRAY_DEFS(i8, int8_t, KIV_TAG_INT8)
KIV_FLAT_ARRAY_DEFS(u8, uint8_t, KIV_TAG_UINT8)
KIV_FLAT_ARRAY_DEFS(i16, int16_t, KIV_TAG_INT16)
KIV_FLAT_ARRAY_DEFS(u16, uint16_t, KIV_TAG_UINT16)
KIV_FLAT_ARRAY_DEFS(i32, int32_t, KIV_TAG_INT32)
KIV_FLAT_ARRAY_DEFS(u32, uint32_t, KIV_TAG_UINT32)
KIV_FLAT_ARRAY_DEFS(i64, int64_t, KIV_TAG_INT64)
KIV_FLAT_ARRAY_DEFS(u64, uint64_t, KIV_TAG_UINT64)
KIV_FLAT_ARRAY_DEFS(f32, float, KIV_TAG_FLOAT32)
KIV_FLAT_ARRAY_DEFS(f64, double, KIV_TAG_FLOAT64)

bool kiv_flat_array_eq_i8(const ArrayHeader* a, const ArrayHeader* b) { return flat_eq<uint8_t>(a, b); }
bool kiv_flat_array_eq_u8(const ArrayHeader* a, const ArrayHeader* b) { return flat_eq<uint8_t>(a, b); }
bool kiv_flat_array_eq_i16(const ArrayHeader* a, const ArrayHeader* b) { return flat_eq<uint16_t>(a, b); }
bool kiv_flat_array_eq_u16(const ArrayHeader* a, const ArrayHeader* b) { return flat_eq<uint16_t>(a, b); }
bool kiv_flat_array_eq_i32(const ArrayHeader* a, const ArrayHeader* b) { return flat_eq<uint32_t>(a, b); }
bool kiv_flat_array_eq_u32(const ArrayHeader* a, const ArrayHeader* b) { return flat_eq<uint32_t>(a, b); }
bool kiv_flat_array_eq_i64(const ArrayHeader* a, const ArrayHeader* b) { return flat_eq<uint64_t>(a, b); }
bool kiv_flat_array_eq_u64(const ArrayHeader* a, const ArrayHeader* b) { return flat_eq<uint64_t>(a, b); }

void kiv_flat_array_oob(const ArrayHeader* a, int64_t index) { bounds_fault(index, a->length); }

// Anything other than a non-null array value counts as having length 0, so a loop over it runs no
// times.
int64_t kiv_iterable_length(const TaggedVal* v) {
  if (v == nullptr || v->tag != KIV_TAG_ARRAY || v->payload == 0) return 0;
  return int64_t(reinterpret_cast<const ArrayHeader*>(uintptr_t(v->payload))->length);
}

// Pointers are stored as 64-bit words, so the Int64 getter fetches them with its bounds check. No
// reference is taken: the result stays valid only while something else holds the record.
void* kiv_sealed_ptr_array_get_ptr(const ArrayHeader* a, int64_t index) {
  return reinterpret_cast<void*>(uintptr_t(kiv_flat_array_get_i64(a, index)));
}

}  // extern "C"
