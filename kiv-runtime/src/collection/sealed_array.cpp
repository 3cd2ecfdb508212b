// Sealed arrays (records inline or by pointer) and the dynamic push that
// converts a value to any array's element representation.
#include <algorithm>
#include <string>

#include "collection/array_ops.hpp"
#include "kiv/runtime/arrays.h"
#include "kiv/runtime/maps.h"
#include "rt/alloc.hpp"
#include "rt/counters.hpp"
#include "rt/fault.hpp"
#include "rt/record.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt {
namespace {

// Handles two record layouts: one keeps each record's field bytes inline with the record header
// stripped, the other keeps pointers to whole records. Inline pushes reserve a slot through
// push_sealed_slot and then fill it, while the array's heap descriptor tells which words inside an
// element are counted references. The pointer layout counts whole records instead. Conversions to
// tagged arrays set the new length first and then fill the slots, and kiv_push_dyn goes the other
// way, from one tagged value to whatever the array stores.
constexpr uint64_t kMaxSealedPtrCapacity = 1000000;
constexpr size_t kRecordHeader = sizeof(SealedRecord);

// The word must be zero or the address of an object that begins with its 32-bit count. A count
// with the top bit set, such as 0x80000000, reads as negative and marks an object whose count is
// never changed here.
void retain_counted_word(uint64_t word) {
  if (word == 0) return;
  rc_check_once();
  auto* count = reinterpret_cast<uint32_t*>(uintptr_t(word));
  if (int32_t(*count) < 0) return;
  ++*count;
  rc_count(RC_RETAIN_COUNT);
}

uint64_t word_at(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Descriptor offsets are measured from the start of a whole record, but elem points at bytes
// stored without the header. A field at offset kRecordHeader + 16 is therefore read at elem + 16.
void for_each_heap_field(const ArrayHeader* a, uint8_t* elem, void (*fn)(uint64_t, uint32_t)) {
  const HeapDesc* hd = a->heap_desc;
  if (hd == nullptr) return;
  for (uint32_t k = 0; k < hd->n; ++k) fn(word_at(elem + hd->entries[k].offset - kRecordHeader), hd->entries[k].kind);
}

void retain_elem_fields(const ArrayHeader* a, uint8_t* elem) {
  for_each_heap_field(a, elem, [](uint64_t w, uint32_t) { retain_counted_word(w); });
}

void release_elem_fields(const ArrayHeader* a, uint8_t* elem) {
  for_each_heap_field(a, elem, [](uint64_t w, uint32_t kind) { release_field(w, kind); });
}

const uint8_t* record_fields(const SealedRecord* r) { return reinterpret_cast<const uint8_t*>(r) + kRecordHeader; }

// Growth comes first so that the address is taken from the buffer as it is afterwards. The length
// already includes the new slot on return, so the caller must fill it before anything reads the
// array.
uint8_t* push_sealed_slot(ArrayHeader* a) {
  grow_if_full(a);
  return elem_addr(a, a->length++);
}

// The length covers slots that are not filled yet, so callers must write every index below it. The
// capacity is at least 4 even for an empty result.
ArrayHeader* new_tagged(uint64_t length) {
  ArrayHeader* t = array_new(KIV_ELEM_TAGGED, std::max<uint64_t>(length, 4));
  t->length = length;
  return t;
}

// The map a pushed Map or Record value packs into a sealed element; `fresh`
// says the caller must release it.
KivMap* record_value_map(const TaggedVal* v, bool ptr_array, bool& fresh) {
  fresh = false;
  if (v == nullptr || (v->tag != KIV_TAG_MAP && v->tag != KIV_TAG_RECORD))
    runtime_fault(ptr_array ? "Runtime error: cannot push a non-record value into a sealed-ptr record array"
                            : "Runtime error: cannot push a non-record value into a sealed record array");
  if (v->payload == 0)
    runtime_fault(ptr_array ? "Runtime error: cannot push null record into sealed-ptr array"
                            : "Runtime error: cannot push null record into sealed array");
  // A Map is borrowed from the pushed value, so fresh stays false and the caller must not release
  // it.
  if (v->tag == KIV_TAG_MAP) return payload_ptr<KivMap>(v);
  fresh = true;
  return record_to_map(payload_ptr<SealedRecord>(v));
}

void push_dyn_sealed(ArrayHeader* a, const TaggedVal* v) {
  bool ptr_array = a->elem_kind == KIV_ELEM_SEALED_PTR;
  bool fresh = false;
  // The value is checked before the array is touched, so a rejected push does not change the
  // length.
  KivMap* m = record_value_map(v, ptr_array, fresh);
  if (ptr_array) {
    // The new record is stored without a retain, unlike in kiv_sealed_ptr_array_push, where the
    // caller keeps its own reference.
    SealedRecord* r = alloc_sealed_struct_from_map(m, a->named_desc, a->heap_desc);
    grow_if_full(a);
    static_cast<SealedRecord**>(a->data)[a->length++] = r;
  } else {
    pack_named_payload_from_map(push_sealed_slot(a), m, a->named_desc);
  }
  // The temporary map can go only now, because both branches read from it.
  if (fresh) kiv_map_release(m);
}

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

// Here n is a capacity, and the length stays 0 from the zeroed header. With n = 2 and stride = 24
// the capacity becomes 4 and the buffer 96 bytes; a stride of 0 still allocates one byte per
// element.
ArrayHeader* kiv_sealed_array_alloc(uint64_t n, uint64_t stride, const HeapDesc* heap, const NamedDesc* named) {
  auto* a = mem_new_zeroed<ArrayHeader>();
  a->count = 1;
  a->elem_kind = KIV_ELEM_SEALED;
  a->capacity = std::max<uint64_t>(n, 4);
  a->stride = stride;
  a->heap_desc = heap;
  a->named_desc = named;
  a->data = mem_alloc(a->capacity * std::max<uint64_t>(stride, 1));
  return a;
}

uint8_t* kiv_sealed_array_elem_ptr(const ArrayHeader* a, int64_t index) {
  int64_t i = normalise_index(index, a->length);
  // The fault gets the caller's own index, not the normalised one.
  if (i < 0) bounds_fault(index, a->length);
  return elem_addr(a, uint64_t(i));
}

// Takes stride bytes of fields without a record header. Nothing is retained, so the caller must
// account for any counted references among them.
void kiv_sealed_array_push(ArrayHeader* a, const uint8_t* src) {
  uint8_t* dst = push_sealed_slot(a);
  std::memcpy(dst, src, a->stride);
}

uint8_t* kiv_sealed_array_push_slot(ArrayHeader* a) { return push_sealed_slot(a); }

// Copies the fields without touching their counts; use the retaining variant when the record keeps
// its own references.
void kiv_sealed_array_push_struct(ArrayHeader* a, const SealedRecord* r) {
  if (r == nullptr) return;
  std::memcpy(push_sealed_slot(a), record_fields(r), a->stride);
}

void kiv_sealed_array_push_struct_retaining(ArrayHeader* a, const SealedRecord* r) {
  if (r == nullptr) return;
  uint8_t* dst = push_sealed_slot(a);
  std::memcpy(dst, record_fields(r), a->stride);
  // The retain works on the copied element, whose words equal the record's. A record with a
  // negative count has its fields copied but not retained.
  if (int32_t(r->count) >= 0) retain_elem_fields(a, dst);
}

// A null argument or an index out of range is ignored, whereas kiv_sealed_array_elem_ptr faults on
// a bad index.
void kiv_sealed_array_set(ArrayHeader* a, int64_t index, const SealedRecord* r) {
  if (a == nullptr || r == nullptr) return;
  int64_t i = normalise_index(index, a->length);
  if (i < 0) return;
  uint8_t* elem = elem_addr(a, uint64_t(i));
  // The old references must be released before the copy overwrites the only words that name them.
  release_elem_fields(a, elem);
  std::memcpy(elem, record_fields(r), a->stride);
  if (int32_t(r->count) >= 0) retain_elem_fields(a, elem);
}

ArrayHeader* kiv_sealed_array_to_tagged(const ArrayHeader* a, KivSealedToMapFn convert) {
  repr_count(REPR_SEALED_TO_TAGGED);
  if (a == nullptr) return new_tagged(0);
  ArrayHeader* t = new_tagged(a->length);
  for (uint64_t i = 0; i < a->length; ++i)
    *slot_at(t, i) = TaggedVal{KIV_TAG_MAP, {}, ptr_payload(convert(elem_addr(a, i)))};
  return t;
}

// The limit applies to the requested capacity: 1000000 is accepted and 1000001 faults.
ArrayHeader* kiv_sealed_ptr_array_alloc(uint64_t n, const NamedDesc* named) {
  if (n > kMaxSealedPtrCapacity)
    runtime_fault("Runtime error: sealed-ptr array capacity " + std::to_string(n) + " exceeds 1000000");
  auto* a = mem_new_zeroed<ArrayHeader>();
  a->count = 1;
  a->elem_kind = KIV_ELEM_SEALED_PTR;
  a->capacity = std::max<uint64_t>(n, 4);
  a->stride = 8;
  a->named_desc = named;
  // The caller gives no heap descriptor for this layout, so it is derived here; push_dyn_sealed
  // needs it to build records from maps.
  a->heap_desc = build_heap_desc_from_named_desc(named);
  a->data = mem_alloc(a->capacity * 8);
  return a;
}

void kiv_sealed_ptr_array_push(ArrayHeader* a, SealedRecord* r) {
  if (r == nullptr) return;
  // The array holds its own reference, so the caller still owns the one it came with.
  retain_counted_word(ptr_payload(r));
  grow_if_full(a);
  static_cast<SealedRecord**>(a->data)[a->length++] = r;
}

void kiv_sealed_ptr_array_set(ArrayHeader* a, int64_t index, SealedRecord* r) {
  if (a == nullptr || r == nullptr) return;
  int64_t i = normalise_index(index, a->length);
  if (i < 0) return;
  auto** slots = static_cast<SealedRecord**>(a->data);
  retain_counted_word(ptr_payload(r));  // before the release: r may be the old element
  if (slots[i] != nullptr) kiv_sealed_release_self(slots[i]);
  slots[i] = r;
}

namespace {

ArrayHeader* sealed_ptr_to_tagged(const ArrayHeader* a) {
  ArrayHeader* t = new_tagged(a->length);
  for (uint64_t i = 0; i < a->length; ++i) {
    SealedRecord* r = static_cast<SealedRecord* const*>(a->data)[i];
    if (r == nullptr) {
      *slot_at(t, i) = TaggedVal{};
      continue;
    }
    // The tagged array shares the records rather than copying them, so each needs one more
    // reference.
    retain_counted_word(ptr_payload(r));
    *slot_at(t, i) = TaggedVal{KIV_TAG_RECORD, {}, ptr_payload(r)};
  }
  return t;
}

}  // namespace

ArrayHeader* kiv_sealed_ptr_array_to_tagged(const ArrayHeader* a) {
  repr_count(REPR_SEALED_PTR_TO_TAGGED);
  if (a == nullptr) return new_tagged(0);
  return sealed_ptr_to_tagged(a);
}

// An array that is already tagged comes back itself with one more reference, so the caller owns a
// reference either way. Kinds other than tagged and inline are read as arrays of record pointers,
// so flat arrays must not be passed.
ArrayHeader* kiv_sealed_any_to_tagged(ArrayHeader* a) {
  repr_count(REPR_SEALED_ANY_TO_TAGGED);
  if (a == nullptr) return new_tagged(0);
  if (a->elem_kind == KIV_ELEM_TAGGED) {
    if (int32_t(a->count) >= 0) ++a->count;
    return a;
  }
  if (a->elem_kind != KIV_ELEM_SEALED) return sealed_ptr_to_tagged(a);
  ArrayHeader* t = new_tagged(a->length);
  for (uint64_t i = 0; i < a->length; ++i) {
    TaggedVal* b = sealed_elem_payload_to_record_box(elem_addr(a, i), a->named_desc, a->stride);
    *slot_at(t, i) = b == nullptr ? TaggedVal{} : TaggedVal{b->tag, {}, b->payload};
    // The slot has taken over the box's tag and payload, so just the box is given back, unless it
    // is a cached one.
    if (b != nullptr && !is_cache_box(b)) kiv_tagged_free_box(b);
  }
  return t;
}

// A null value becomes an empty tagged slot or zero bits in a flat array, but faults for both
// record layouts. An element kind outside these groups is left unchanged.
void kiv_push_dyn(ArrayHeader* a, const TaggedVal* v) {
  if (a == nullptr) return;
  uint8_t kind = a->elem_kind;
  if (kind == KIV_ELEM_TAGGED) {
    // The array needs its own reference because the caller keeps v.
    if (v != nullptr) retain_tagged_payload(v->tag, v->payload);
    tagged_push_slot(a, v == nullptr ? TaggedVal{} : TaggedVal{v->tag, {}, v->payload});
  } else if (kind == KIV_ELEM_SEALED || kind == KIV_ELEM_SEALED_PTR) {
    push_dyn_sealed(a, v);
  } else if (is_flat_kind(kind)) {
    flat_push_bits(a, v == nullptr ? 0 : convert_to_flat(kind, v->tag, v->payload));
  }
}

}  // extern "C"
