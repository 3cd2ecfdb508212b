/* Arrays, array combination, flat typed arrays, dynamic push and sealed arrays. */
#ifndef KIV_RUNTIME_ARRAYS_H
#define KIV_RUNTIME_ARRAYS_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Arrays ----------------------------------------------------------------- */

ArrayHeader* kiv_array_alloc(uint64_t n);
ArrayHeader* kiv_array_alloc_null(uint64_t n);
/* The length is unsigned while indexes are int64_t. Convert before comparing: in a mixed
   comparison, index -1 turns into the largest uint64_t and looks greater than any length. */
uint64_t kiv_array_length(const ArrayHeader* a);
/* Borrowed pointer to the slot itself (tagged arrays only). */
TaggedVal* kiv_array_get(const ArrayHeader* a, int64_t index);
/* The element as an owned value; null for a null array. */
TaggedVal* kiv_array_get_tagged(const ArrayHeader* a, int64_t index);
void kiv_array_set(ArrayHeader* a, int64_t index, const TaggedVal* v);
/* Append; the payload's count moves into the array. */
void kiv_array_push(ArrayHeader* a, const uint64_t* payload, uint8_t tag);
/* Takes payload and tag together as one value, where kiv_array_push takes them apart. Nothing is
   returned, so the caller's pointer must still name the array after it has grown. */
void kiv_array_push_tagged(ArrayHeader* a, const TaggedVal* v);
void kiv_array_release(ArrayHeader* a);
void kiv_array_free(ArrayHeader* a);
/* This header includes only values.h, so C code built before C23 relies on that header to provide
   bool. */
bool kiv_array_eq(const ArrayHeader* a, const ArrayHeader* b);

/* ---- Array combination -------------------------------------------------------- */

TaggedVal* kiv_array_concat_dyn(const TaggedVal* a, const TaggedVal* b);
TaggedVal* kiv_array_append_dyn(const TaggedVal* a, const TaggedVal* v);
TaggedVal* kiv_array_prepend_dyn(const TaggedVal* a, const TaggedVal* v);
TaggedVal* kiv_array_slice_dyn(const TaggedVal* a, int64_t start, int64_t end);
/* The bare-header form of kiv_array_slice_dyn, which takes and returns tagged values instead. */
ArrayHeader* kiv_array_slice_tagged(const ArrayHeader* a, int64_t start, int64_t end);
TaggedVal* kiv_array_unique(const TaggedVal* a);
void kiv_array_concat_into(ArrayHeader* dst, const ArrayHeader* src);
/* Has the same signature as kiv_array_concat_into and kiv_array_spread_into, so the compiler
   cannot catch a call to the wrong one. */
void kiv_array_concat_into_retaining(ArrayHeader* dst, const ArrayHeader* src);
void kiv_array_spread_into(ArrayHeader* dst, const ArrayHeader* src);

/* ---- Flat typed arrays ----------------------------------------------------------- */

#define KIV_FLAT_ARRAY_DECLS(S, T)                                                         \
  ArrayHeader* kiv_flat_array_alloc_##S(uint64_t n);                                       \
  ArrayHeader* kiv_flat_array_alloc_filled_##S(uint64_t n, T fill);                        \
  T kiv_flat_array_get_##S(const ArrayHeader* a, int64_t index);                           \
  void kiv_flat_array_set_##S(ArrayHeader* a, int64_t index, T value);                     \
  void kiv_flat_array_push_##S(ArrayHeader* a, T value);                                   \
  void kiv_flat_array_concat_into_##S(ArrayHeader* dst, const ArrayHeader* src);           \
  ArrayHeader* kiv_flat_array_slice_##S(const ArrayHeader* a, int64_t start, int64_t end); \
  void kiv_flat_array_free_##S(ArrayHeader* a);                                            \
  ArrayHeader* kiv_flat_to_tagged_##S(const ArrayHeader* a);

/* Each use declares nine functions, with S pasted into the name and T as the element type: this
   one gives int8_t kiv_flat_array_get_i8(const ArrayHeader*, int64_t) among others. No semicolon
   follows because the macro body ends with one. All suffixes share ArrayHeader*, so passing an i32
   array to an f32 function still compiles; the caller must match the suffix to the elements. */
KIV_FLAT_ARRAY_DECLS(i8, int8_t)
KIV_FLAT_ARRAY_DECLS(u8, uint8_t)
KIV_FLAT_ARRAY_DECLS(i16, int16_t)
KIV_FLAT_ARRAY_DECLS(u16, uint16_t)
KIV_FLAT_ARRAY_DECLS(i32, int32_t)
KIV_FLAT_ARRAY_DECLS(u32, uint32_t)
KIV_FLAT_ARRAY_DECLS(i64, int64_t)
KIV_FLAT_ARRAY_DECLS(u64, uint64_t)
KIV_FLAT_ARRAY_DECLS(f32, float)
KIV_FLAT_ARRAY_DECLS(f64, double)
#undef KIV_FLAT_ARRAY_DECLS

/* No floating members: equality is by bits of the integer width. */
bool kiv_flat_array_eq_i8(const ArrayHeader* a, const ArrayHeader* b);
/* These are written out by hand, so a new element type in the list above does not get one.
   Comparing bits would not suit floats, where 0.0 equals -0.0 despite different bits and a NaN
   does not equal itself. */
bool kiv_flat_array_eq_u8(const ArrayHeader* a, const ArrayHeader* b);
bool kiv_flat_array_eq_i16(const ArrayHeader* a, const ArrayHeader* b);
bool kiv_flat_array_eq_u16(const ArrayHeader* a, const ArrayHeader* b);
bool kiv_flat_array_eq_i32(const ArrayHeader* a, const ArrayHeader* b);
bool kiv_flat_array_eq_u32(const ArrayHeader* a, const ArrayHeader* b);
bool kiv_flat_array_eq_i64(const ArrayHeader* a, const ArrayHeader* b);
bool kiv_flat_array_eq_u64(const ArrayHeader* a, const ArrayHeader* b);

void kiv_flat_array_oob(const ArrayHeader* a, int64_t index);
/* Signed, unlike the result of kiv_array_length. */
int64_t kiv_iterable_length(const TaggedVal* v);
/* The result is untyped, so the caller must know which type to cast it to. */
void* kiv_sealed_ptr_array_get_ptr(const ArrayHeader* a, int64_t index);

/* ---- Sealed arrays and dynamic push --------------------------------------------- */

typedef KivMap* (*KivSealedToMapFn)(const uint8_t* element);

/* The element size is given only here. Later calls pass no size, so whatever they point to must
   match this stride. */
ArrayHeader* kiv_sealed_array_alloc(uint64_t n, uint64_t stride, const HeapDesc* heap, const NamedDesc* named);
uint8_t* kiv_sealed_array_elem_ptr(const ArrayHeader* a, int64_t index);
/* There is no length argument: src must point to one whole element. */
void kiv_sealed_array_push(ArrayHeader* a, const uint8_t* src);
/* No source is passed, so the caller writes the new element's bytes through the returned pointer. */
uint8_t* kiv_sealed_array_push_slot(ArrayHeader* a);
void kiv_sealed_array_push_struct(ArrayHeader* a, const SealedRecord* r);
/* Same signature as kiv_sealed_array_push_struct, so picking the wrong one of the pair goes
   unnoticed by the compiler. */
void kiv_sealed_array_push_struct_retaining(ArrayHeader* a, const SealedRecord* r);
void kiv_sealed_array_set(ArrayHeader* a, int64_t index, const SealedRecord* r);
/* The callback gets an element pointer with no length or context, so it must know the record's
   layout itself. */
ArrayHeader* kiv_sealed_array_to_tagged(const ArrayHeader* a, KivSealedToMapFn convert);

/* Takes no stride or heap descriptor: the elements are record pointers, so their size is fixed. */
ArrayHeader* kiv_sealed_ptr_array_alloc(uint64_t n, const NamedDesc* named);
/* The record is not const here, unlike in kiv_sealed_array_push_struct. */
void kiv_sealed_ptr_array_push(ArrayHeader* a, SealedRecord* r);
void kiv_sealed_ptr_array_set(ArrayHeader* a, int64_t index, SealedRecord* r);
/* Needs no converter, unlike kiv_sealed_array_to_tagged. */
ArrayHeader* kiv_sealed_ptr_array_to_tagged(const ArrayHeader* a);

/* Takes a non-const array, unlike the two typed conversions above, so a caller holding a const
   pointer cannot simply switch to it. */
ArrayHeader* kiv_sealed_any_to_tagged(ArrayHeader* a);
void kiv_push_dyn(ArrayHeader* a, const TaggedVal* v);

#ifdef __cplusplus
}
#endif

#endif
