// Array combination: concatenation, appends at either end, slicing, spreading
// and de-duplication.
#include <algorithm>
#include <string>
#include <unordered_set>

#include "collection/array_ops.hpp"
#include "json/json_text.hpp"
#include "kiv/runtime/arrays.h"
#include "rt/alloc.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt {
namespace {

// Builds new arrays from existing ones by joining, extending, slicing and de-duplicating, and
// appends one array's elements to another in place. Flat sources whose kind the result shares are
// copied as raw bytes; other sources go element by element through slots or boxes. A push that
// takes over a count is preceded by a retain, or is fed from a box that already owns one, so the
// source stays intact. The exception is kiv_array_concat_into, which moves the counts out of a
// tagged source. Boxed results own the new array's single count.
const ArrayHeader* dyn_array(const TaggedVal* v) { return array_arg(v); }

TaggedVal* box_new_array(ArrayHeader* a) { return alloc_tagged(KIV_TAG_ARRAY, ptr_payload(a)); }

// Keeps a flat source's kind, which is what allows copy_all_retaining to copy raw bytes into the
// result. Other sources, and null, get a tagged array.
ArrayHeader* alloc_like(const ArrayHeader* src, uint64_t extra) {
  uint64_t cap = std::max<uint64_t>((src ? src->length : 0) + extra, 4);
  uint8_t kind = src != nullptr && is_flat_kind(src->elem_kind) ? src->elem_kind : uint8_t(KIV_ELEM_TAGGED);
  return array_new(kind, cap);
}

// Both arrays must have the same element kind, since neither widths nor values are converted.
// Space is reserved first because the copy writes past the current length.
void append_raw(ArrayHeader* dst, const ArrayHeader* src) {
  uint64_t w = elem_width(src->elem_kind);
  reserve_elems(dst, dst->length + src->length);
  std::memcpy(static_cast<uint8_t*>(dst->data) + dst->length * w, src->data, src->length * w);
  dst->length += src->length;
}

// Every element of src as an owned box, read one by one: serves the kinds that
// do not hold 16-byte slots (sealed arrays) as sources.
template <typename Fn>
void for_each_elem_box(const ArrayHeader* src, Fn&& fn) {
  for (uint64_t i = 0; i < src->length; ++i) {
    TaggedVal* b = kiv_array_get_tagged(src, int64_t(i));
    // The slot is copied out before the box is freed, and the payload's count goes with it: fn
    // must either store that count or release it.
    TaggedVal slot = b == nullptr ? TaggedVal{} : TaggedVal{b->tag, {}, b->payload};
    // Cache boxes are shared, so they are left alone.
    if (b != nullptr && !is_cache_box(b)) kiv_tagged_free_box(b);
    fn(slot);
  }
}

bool holds_slots(const ArrayHeader* a) { return a->elem_kind == KIV_ELEM_TAGGED; }

void copy_all_retaining(ArrayHeader* dst, const ArrayHeader* src) {
  if (src == nullptr) return;
  // Relies on dst having the same flat kind, as alloc_like arranges.
  if (is_flat_kind(src->elem_kind)) return append_raw(dst, src);
  if (holds_slots(src)) {
    for (uint64_t i = 0; i < src->length; ++i) kiv_push_dyn(dst, slot_at(src, i));
    return;
  }
  for_each_elem_box(src, [&](TaggedVal slot) {
    kiv_push_dyn(dst, &slot);
    // Drops the count that came out of the box; kiv_push_dyn is used here as a push that leaves
    // the caller's count in place, as the slot loop above also assumes.
    release_tagged_payload(slot.tag, slot.payload);
  });
}

// Leaves src's counts unchanged. dst may be of another kind, since each push converts to the
// layout it finds.
void append_tagged(ArrayHeader* dst, const ArrayHeader* src) {
  if (src == nullptr) return;
  if (is_flat_kind(src->elem_kind)) {
    for (uint64_t i = 0; i < src->length; ++i) {
      TaggedVal slot = flat_elem_to_slot(src->elem_kind, src->data, i);
      kiv_array_push_tagged(dst, &slot);
    }
    return;
  }
  if (holds_slots(src)) {
    for (uint64_t i = 0; i < src->length; ++i) {
      TaggedVal slot = *slot_at(src, i);
      // The push takes over a count, so one is added first; otherwise src and dst would share a
      // single count.
      retain_tagged_payload(slot.tag, slot.payload);
      kiv_array_push_tagged(dst, &slot);
    }
    return;
  }
  // No retain is needed, as each slot already carries the count from its box.
  for_each_elem_box(src, [&](TaggedVal slot) { kiv_array_push_tagged(dst, &slot); });
}

// Keeps first occurrences in order: 3, 5, 3 gives 3, 5. UINT64 values above the signed range
// become negative keys, but distinct values still have distinct keys.
ArrayHeader* unique_ints(const ArrayHeader* a) {
  ArrayHeader* out = alloc_like(a, 0);
  std::unordered_set<int64_t> seen;
  seen.reserve(a->length);
  for (uint64_t i = 0; i < a->length; ++i) {
    TaggedVal s = flat_elem_to_slot(a->elem_kind, a->data, i);
    int64_t key = s.tag == KIV_TAG_INT32 ? int64_t(int32_t(s.payload)) : int64_t(s.payload);
    if (seen.insert(key).second) flat_push_bits(out, s.payload);
  }
  return out;
}

// Two elements are duplicates when tagged_to_key_string gives the same text for both, and the
// first one stays. Expects a flat or tagged array, which kiv_array_unique ensures.
ArrayHeader* unique_by_key(const ArrayHeader* a) {
  bool flat = is_flat_kind(a->elem_kind);
  ArrayHeader* out = flat ? alloc_like(a, 0) : kiv_array_alloc(std::max<uint64_t>(a->length, 4));
  std::unordered_set<std::string> seen;
  seen.reserve(a->length);
  uint64_t w = elem_width(a->elem_kind);
  for (uint64_t i = 0; i < a->length; ++i) {
    TaggedVal s = flat ? flat_elem_to_slot(a->elem_kind, a->data, i) : *slot_at(a, i);
    if (!seen.insert(tagged_to_key_string(&s)).second) continue;
    if (flat) {
      // Copies the element's own bytes instead of converting the widened slot back. Zeroing the
      // word first clears the bytes above a narrow width.
      uint64_t bits = 0;
      std::memcpy(&bits, static_cast<const uint8_t*>(a->data) + i * w, w);
      flat_push_bits(out, bits);
    } else {
      retain_tagged_payload(s.tag, s.payload);
      tagged_push_slot(out, s);
    }
  }
  return out;
}

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

// Two INT32 arrays give an INT32 array; INT32 joined with FLOAT64 gives a tagged one in which each
// element keeps its own type.
TaggedVal* kiv_array_concat_dyn(const TaggedVal* a, const TaggedVal* b) {
  const ArrayHeader* A = dyn_array(a);
  const ArrayHeader* B = dyn_array(b);
  uint8_t ka = A ? A->elem_kind : uint8_t(KIV_ELEM_TAGGED);
  uint8_t kb = B ? B->elem_kind : uint8_t(KIV_ELEM_TAGGED);
  uint64_t total = (A ? A->length : 0) + (B ? B->length : 0);
  ArrayHeader* out;
  // A null side counts as tagged, which is not flat, so both pointers are known to be set inside
  // this branch.
  if (ka == kb && is_flat_kind(ka)) {
    out = array_new(ka, std::max<uint64_t>(total, 4));
    append_raw(out, A);
    append_raw(out, B);
  } else {
    out = kiv_array_alloc(total);
    append_tagged(out, A);
    append_tagged(out, B);
  }
  return box_new_array(out);
}

TaggedVal* kiv_array_append_dyn(const TaggedVal* a, const TaggedVal* v) {
  const ArrayHeader* A = dyn_array(a);
  ArrayHeader* out = alloc_like(A, 1);
  copy_all_retaining(out, A);
  kiv_push_dyn(out, v);
  return box_new_array(out);
}

TaggedVal* kiv_array_prepend_dyn(const TaggedVal* a, const TaggedVal* v) {
  const ArrayHeader* A = dyn_array(a);
  ArrayHeader* out = alloc_like(A, 1);
  kiv_push_dyn(out, v);
  copy_all_retaining(out, A);
  return box_new_array(out);
}

TaggedVal* kiv_array_slice_dyn(const TaggedVal* a, int64_t start, int64_t end) {
  const ArrayHeader* A = dyn_array(a);
  if (A == nullptr) return box_new_array(kiv_array_alloc(4));
  if (!is_flat_kind(A->elem_kind)) return box_new_array(kiv_array_slice_tagged(A, start, end));
  // Start and end are clamped, so -2 means 0 and not the second element from the end.
  SliceBounds s = clamp_slice(start, end, A->length);
  uint64_t n = s.end - s.start, w = elem_width(A->elem_kind);
  ArrayHeader* out = array_new(A->elem_kind, std::max<uint64_t>(n, 4));
  std::memcpy(out->data, static_cast<const uint8_t*>(A->data) + s.start * w, n * w);
  out->length = n;
  return box_new_array(out);
}

// Works for sealed sources as well as tagged ones, because it reads through boxes. The result is
// tagged and has room for the whole range from the start.
ArrayHeader* kiv_array_slice_tagged(const ArrayHeader* a, int64_t start, int64_t end) {
  SliceBounds s = clamp_slice(start, end, a->length);
  ArrayHeader* out = kiv_array_alloc(s.end - s.start);
  for (uint64_t i = s.start; i < s.end; ++i) {
    TaggedVal* b = kiv_array_get_tagged(a, int64_t(i));
    // The count held by the box moves into the slot, so just the box is freed afterwards, not its
    // payload.
    tagged_push_slot(out, b == nullptr ? TaggedVal{} : TaggedVal{b->tag, {}, b->payload});
    if (b != nullptr && !is_cache_box(b)) kiv_tagged_free_box(b);
  }
  return out;
}

TaggedVal* kiv_array_unique(const TaggedVal* a) {
  // A value that is not an array still gives a new empty array, so the caller can treat the result
  // alike in both cases.
  if (a == nullptr || a->tag != KIV_TAG_ARRAY || a->payload == 0) return box_new_array(kiv_array_alloc(4));
  const ArrayHeader* A = payload_ptr<const ArrayHeader>(a);
  switch (A->elem_kind) {
    case KIV_TAG_INT32:
    case KIV_TAG_INT64:
    case KIV_TAG_UINT32:
    case KIV_TAG_UINT64: return box_new_array(unique_ints(A));
    case KIV_ELEM_TAGGED:
    case KIV_TAG_FLOAT32:
    case KIV_TAG_FLOAT64:
    case KIV_TAG_UINT8:
    case KIV_TAG_INT8:
    case KIV_TAG_UINT16:
    case KIV_TAG_INT16: return box_new_array(unique_by_key(A));
    default: return box_new_array(kiv_array_alloc(4));
  }
}

// Moves the counts of a tagged source: afterwards src's slots still show the payloads but no
// longer own them, so they must not be released again. Other kinds are copied and keep what they
// own.
void kiv_array_concat_into(ArrayHeader* dst, const ArrayHeader* src) {
  if (src == nullptr) return;
  if (!holds_slots(src)) return append_tagged(dst, src);  // no 16-byte slots to move
  for (uint64_t i = 0; i < src->length; ++i) kiv_array_push_tagged(dst, slot_at(src, i));
}

void kiv_array_concat_into_retaining(ArrayHeader* dst, const ArrayHeader* src) {
  if (src == nullptr) return;
  if (!holds_slots(src)) return append_tagged(dst, src);
  for (uint64_t i = 0; i < src->length; ++i) {
    TaggedVal slot = *slot_at(src, i);
    // This retain is the whole difference from kiv_array_concat_into: src remains a full owner and
    // can be released as usual.
    retain_tagged_payload(slot.tag, slot.payload);
    kiv_array_push_tagged(dst, &slot);
  }
}

void kiv_array_spread_into(ArrayHeader* dst, const ArrayHeader* src) {
  if (dst == nullptr) return;
  // A null src is handled by append_tagged, and src keeps its counts.
  append_tagged(dst, src);
}

}  // extern "C"
