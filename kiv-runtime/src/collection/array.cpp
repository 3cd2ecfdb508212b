// Arrays: the header, element kinds, allocation, element access, appends,
// destruction and structural equality.
#include <algorithm>
#include <cmath>
#include <string>

#include "collection/array_ops.hpp"
#include "value/bounded_depth.hpp"
#include "kiv/runtime/arrays.h"
#include "kiv/runtime/dynamic.h"
#include "kiv/runtime/maps.h"
#include "rt/alloc.hpp"
#include "rt/block_pool.hpp"
#include "rt/counters.hpp"
#include "rt/fault.hpp"
#include "rt/peers.hpp"
#include "rt/record.hpp"
#include "rt/tagged.hpp"

// Columns of columnar arrays belong to a module that may not be linked.
namespace kiv::rt {
// Builds, reads, grows, compares and destroys reference-counted arrays whose elem_kind decides the
// buffer layout: 16-byte tagged slots, narrow flat scalars, record bytes in place, or record
// pointers. Reads widen an element to a slot or a box; writes narrow a value through
// convert_to_flat or pack a map into a record. An append takes over the count of the payload it is
// given, while a boxed read of a tagged slot adds one for the caller. Growth may move the buffer,
// so element addresses have to be taken after it. The last release gives up what the elements own
// before the buffer and header go.
__attribute__((weak)) void free_columnar_array_cols(ArrayHeader* a);
}

namespace kiv::rt {
namespace {

// Indexed by elem_kind: entry 2 is 4, so element 5 of such an array starts at byte 20. Each flat
// entry has to match the type that flat_elem_to_slot loads for that kind.
constexpr uint8_t kWidths[16] = {16, 1, 4, 8, 4, 8, 16, 16, 16, 16, 1, 1, 2, 2, 8, 4};

template <typename T>
T load(const void* data, uint64_t i) {
  T v;
  // Copying the bytes keeps the read defined whatever type they were written as.
  std::memcpy(&v, static_cast<const uint8_t*>(data) + i * sizeof(T), sizeof(T));
  return v;
}

// Range checks come before the cast because converting an out-of-range double to an integer is
// undefined. For int32_t, -7.9 truncates to -7 and 1e12 becomes 2147483647. A negative result is
// sign-extended to 64 bits, so a caller wanting 32 bits has to mask it.
template <typename I>
uint64_t saturate_float(double d) {
  if (std::isnan(d)) return 0;
  constexpr double lo = double(std::numeric_limits<I>::min());
  // For 64-bit types this rounds up to 2^63 or 2^64, one past the real maximum, so the test below
  // must be >= to keep that value away from the cast.
  constexpr double hi = double(std::numeric_limits<I>::max());
  if (d <= lo) return uint64_t(std::numeric_limits<I>::min());
  if (d >= hi) return uint64_t(std::numeric_limits<I>::max());
  return uint64_t(I(d));
}

uint64_t float_bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

void fault_sealed_push(uint8_t kind, bool null_map) {
  bool ptr = kind == KIV_ELEM_SEALED_PTR;
  if (null_map)
    runtime_fault(ptr ? "Runtime error: cannot push null into a sealed-ptr record array"
                      : "Runtime error: cannot push null into a sealed record array");
  runtime_fault(ptr ? "Runtime error: cannot push a non-record value into a sealed-ptr record array"
                    : "Runtime error: cannot push a non-record value into a sealed record array");
}

// Gives up the counted fields of a record stored in place; without a descriptor there is nothing
// to release.
void release_sealed_elem_fields(const ArrayHeader* a, uint8_t* elem) {
  const HeapDesc* hd = a->heap_desc;
  if (hd == nullptr) return;
  for (uint32_t k = 0; k < hd->n; ++k) {
    uint64_t word;
    // Descriptor offsets count from the start of a SealedRecord, but an element in the buffer has
    // no such header. An offset of sizeof(SealedRecord) + 8 therefore means byte 8 of the element.
    std::memcpy(&word, elem + hd->entries[k].offset - sizeof(SealedRecord), 8);
    release_field(word, hd->entries[k].kind);
  }
}

// Appends (tag, payload) to a sealed, sealed-pointer, tagged or flat array;
// the payload's count moves into the array.
void push_value(ArrayHeader* a, uint8_t tag, uint64_t payload) {
  uint8_t kind = a->elem_kind;
  if (kind == KIV_ELEM_SEALED || kind == KIV_ELEM_SEALED_PTR) {
    // The tag is checked before the payload is used as a pointer. Only map values are accepted
    // here, whereas set_sealed also takes records.
    if (tag != KIV_TAG_MAP) fault_sealed_push(kind, false);
    auto* m = reinterpret_cast<KivMap*>(uintptr_t(payload));
    if (m == nullptr) fault_sealed_push(kind, true);
    if (kind == KIV_ELEM_SEALED_PTR) {
      // The record is built while the map's count is still held; that count was passed in with the
      // value, so it is dropped right after.
      SealedRecord* r = alloc_sealed_struct_from_map(m, a->named_desc, a->heap_desc);
      kiv_map_release(m);
      grow_if_full(a);
      static_cast<SealedRecord**>(a->data)[a->length++] = r;
    } else {
      // Growth comes first: an address taken earlier would point into the old buffer.
      grow_if_full(a);
      uint8_t* elem = elem_addr(a, a->length++);
      pack_named_payload_from_map(elem, m, a->named_desc);
      kiv_map_release(m);
    }
    return;
  }
  if (is_flat_kind(kind)) {
    // A 16-byte slot never goes into a narrower buffer: the value converts.
    flat_push_bits(a, convert_to_flat(kind, tag, payload));
    // Only converted bits were stored, so the count that came with the value has to be given back
    // here.
    release_tagged_payload(tag, payload);
    return;
  }
  // Boolean-byte and columnar arrays end up here, since neither counts as flat.
  if (kind != KIV_ELEM_TAGGED)
    runtime_fault("Runtime error: cannot push a value into an array of element kind " + std::to_string(kind));
  tagged_push_slot(a, TaggedVal{tag, {}, payload});
}

// A Record value becomes a fresh map (owned), a Map value is used as it is.
KivMap* map_of_record_or_map(const TaggedVal* v, bool& fresh) {
  // When fresh is set the caller must release the returned map; otherwise the map is borrowed from
  // v.
  fresh = false;
  if (v == nullptr || v->payload == 0) return nullptr;
  if (v->tag == KIV_TAG_MAP) return payload_ptr<KivMap>(v);
  if (v->tag != KIV_TAG_RECORD) return nullptr;
  fresh = true;
  return record_to_map(payload_ptr<SealedRecord>(v));
}

void set_sealed(ArrayHeader* a, uint64_t i, const TaggedVal* v) {
  bool fresh = false;
  KivMap* m = map_of_record_or_map(v, fresh);
  // A null, or a value that is neither record nor map, leaves the element as it was.
  if (m == nullptr) return;
  if (a->elem_kind == KIV_ELEM_SEALED_PTR) {
    // The new record is built while the old one is still alive, so the map may safely have been
    // reached through it.
    SealedRecord* r = alloc_sealed_struct_from_map(m, a->named_desc, a->heap_desc);
    if (fresh) kiv_map_release(m);
    auto** slots = static_cast<SealedRecord**>(a->data);
    if (slots[i] != nullptr) kiv_sealed_release_self(slots[i]);
    slots[i] = r;
  } else {
    uint8_t* elem = elem_addr(a, i);
    // Packing overwrites these bytes, so the counted fields have to be read out and released
    // beforehand.
    release_sealed_elem_fields(a, elem);
    pack_named_payload_from_map(elem, m, a->named_desc);
    if (fresh) kiv_map_release(m);
  }
}

// Releases what the elements own but leaves the buffer to array_free_shell. Flat scalars own
// nothing and fall to the default case.
void destroy_elements(ArrayHeader* a) {
  switch (a->elem_kind) {
    case KIV_ELEM_TAGGED:
      // Releasing walks memory the slots point at; asking for it a few slots
      // ahead overlaps the misses that would otherwise come one by one.
      for (uint64_t i = 0; i < a->length; ++i) {
        // The payload may be a plain number rather than an address; a prefetch of a bad address
        // does not fault. With 10 slots, turns 0 to 5 ask for slots 4 to 9 and the later turns ask
        // for nothing.
        if (i + 4 < a->length) __builtin_prefetch(reinterpret_cast<const void*>(slot_at(a, i + 4)->payload));
        release_tagged_payload(slot_at(a, i)->tag, slot_at(a, i)->payload);
      }
      break;
    case KIV_ELEM_SEALED_PTR:
      for (uint64_t i = 0; i < a->length; ++i) {
        SealedRecord* r = static_cast<SealedRecord**>(a->data)[i];
        if (r != nullptr) kiv_sealed_release_self(r);
      }
      break;
    case KIV_ELEM_SEALED:
      if (a->length != 0 && a->data != nullptr && a->heap_desc != nullptr && a->heap_desc->n != 0)
        for (uint64_t i = 0; i < a->length; ++i) release_sealed_elem_fields(a, elem_addr(a, i));
      break;
    case KIV_ELEM_COLUMNAR:
      // A weak function that was not linked has a null address, so it must be tested before the
      // call.
      if (&free_columnar_array_cols != nullptr) free_columnar_array_cols(a);
      break;
    default: break;
  }
}

void destroy_array(ArrayHeader* a) {
  destroy_elements(a);
  array_free_shell(a);
}

// A borrowed view: no count is taken, so the result must not be released or outlive the element.
// Kinds with neither slots nor scalars read as null.
TaggedVal elem_view(const ArrayHeader* a, uint64_t i) {
  if (a->elem_kind == KIV_ELEM_TAGGED) return *slot_at(a, i);
  return flat_elem_to_slot(a->elem_kind, a->data, i);
}

}  // namespace

uint64_t elem_width(uint8_t kind) { return kind < 16 ? kWidths[kind] : (kind == KIV_ELEM_SEALED_PTR ? 8 : 16); }

// elem_width answers 16 for sealed arrays, so code that may meet one has to ask here. A stride of
// zero counts as 1, which keeps buffer sizes above zero.
uint64_t elem_width_of(const ArrayHeader* a) {
  if (a->elem_kind == KIV_ELEM_SEALED) return std::max<uint64_t>(a->stride, 1);
  return elem_width(a->elem_kind);
}

void bounds_fault(int64_t index, uint64_t length) {
  runtime_fault("Runtime error: array index " + std::to_string(index) + " out of bounds (len " +
                std::to_string(int64_t(length)) + ")");
}

// Negative positions clamp to 0 instead of counting from the end as normalise_index does. With
// length 5, (-2, 9) gives 0 to 5 and (3, 1) gives the empty range 3 to 3, so end minus start
// cannot wrap below zero.
SliceBounds clamp_slice(int64_t start, int64_t end, uint64_t length) {
  int64_t n = int64_t(length);
  int64_t s = std::min(std::max<int64_t>(start, 0), n);
  int64_t e = std::min(n, std::max(end, s));
  return {uint64_t(s), uint64_t(e)};
}

// The zeroed header starts with length 0 and no descriptors. The buffer itself is not cleared, so
// elements must be written before length covers them.
ArrayHeader* array_new(uint8_t kind, uint64_t capacity) {
  auto* a = mem_new_zeroed<ArrayHeader>();
  a->count = 1;
  a->elem_kind = kind;
  a->capacity = std::max<uint64_t>(capacity, 1);
  a->data = mem_alloc(a->capacity * elem_width(kind));
  return a;
}

// Doubles until the request fits: capacity 4 with 11 needed goes to 8, then 16.
void reserve_elems(ArrayHeader* a, uint64_t needed) {
  if (needed <= a->capacity) return;
  uint64_t cap = std::max<uint64_t>(a->capacity, 1);
  while (cap < needed) cap *= 2;
  // Capacity is updated only after the resize, because array_data_resized reads the old value to
  // know how many inline bytes to carry over.
  a->data = array_data_resized(a, cap * elem_width_of(a));
  a->capacity = cap;
}

// Expects length to equal capacity, as grow_if_full checks, so twice the length is twice the
// buffer. An empty array grows to 1.
void grow_full(ArrayHeader* a) {
  uint64_t cap = std::max<uint64_t>(2 * a->length, 1);
  a->data = array_data_resized(a, cap * elem_width_of(a));
  a->capacity = cap;
}

void array_free_shell(ArrayHeader* a) {
  if (array_data_inline(a)) {
    // Inline data shares one block with the header, and its capacity is still the one the block
    // was created with, because growing moves the data out. The size therefore leads to the same
    // choice between pool and heap as at creation.
    std::size_t bytes = inline_array_bytes(a->capacity);
    if (poolable_size(bytes)) pooled_block_give(a, bytes);
    else mem_free(a);
    return;
  }
  // Columnar data is not freed here; on the release path destroy_elements has already passed such
  // an array to the columns' own module.
  if (a->elem_kind != KIV_ELEM_COLUMNAR) mem_free(a->data);
  mem_free(a);
}

// Scalars narrower than 32 bits widen to INT32, and UINT32 widens to INT64 because its upper half
// would not fit. Signed kinds are sign-extended: the byte 0xFF reads as -1 from INT8 but as 255
// from UINT8.
TaggedVal flat_elem_to_slot(uint8_t kind, const void* data, uint64_t i) {
  switch (kind) {
    case KIV_TAG_BOOLEAN: return {KIV_TAG_BOOLEAN, {}, load<uint8_t>(data, i) != 0 ? 1u : 0u};
    case KIV_TAG_INT32: return {KIV_TAG_INT32, {}, uint64_t(int64_t(load<int32_t>(data, i)))};
    case KIV_TAG_INT64: return {KIV_TAG_INT64, {}, uint64_t(load<int64_t>(data, i))};
    case KIV_TAG_FLOAT32: return {KIV_TAG_FLOAT32, {}, load<uint32_t>(data, i)};
    case KIV_TAG_FLOAT64: return {KIV_TAG_FLOAT64, {}, load<uint64_t>(data, i)};
    case KIV_TAG_UINT8: return {KIV_TAG_INT32, {}, load<uint8_t>(data, i)};
    case KIV_TAG_INT8: return {KIV_TAG_INT32, {}, uint64_t(int64_t(load<int8_t>(data, i)))};
    case KIV_TAG_UINT16: return {KIV_TAG_INT32, {}, load<uint16_t>(data, i)};
    case KIV_TAG_INT16: return {KIV_TAG_INT32, {}, uint64_t(int64_t(load<int16_t>(data, i)))};
    case KIV_TAG_UINT64: return {KIV_TAG_UINT64, {}, load<uint64_t>(data, i)};
    case KIV_TAG_UINT32: return {KIV_TAG_INT64, {}, load<uint32_t>(data, i)};
    default: return {KIV_TAG_NULL, {}, 0};
  }
}

// Integers wrap while doubles saturate: for INT32, the INT64 value 4294967297 becomes 1, but the
// double 1e12 becomes 2147483647. A pairing not listed gives 0.
uint64_t convert_to_flat(uint8_t kind, uint8_t tag, uint64_t payload) {
  double d = payload_as_f64(payload);
  switch (kind) {
    case KIV_TAG_INT32:
    case KIV_TAG_UINT32:
      if (tag == KIV_TAG_INT32 || tag == KIV_TAG_INT64) return payload & 0xFFFFFFFFu;
      if (tag == KIV_TAG_FLOAT64)
        return kind == KIV_TAG_INT32 ? saturate_float<int32_t>(d) & 0xFFFFFFFFu : saturate_float<uint32_t>(d);
      if (tag == KIV_TAG_UINT64 && kind == KIV_TAG_UINT32) return payload & 0xFFFFFFFFu;
      return 0;
    case KIV_TAG_INT64:
    case KIV_TAG_UINT64:
      // The inner cast takes the low 32 bits as signed, so 0xFFFFFFFF becomes -1 in all 64 bits.
      if (tag == KIV_TAG_INT32) return uint64_t(int64_t(int32_t(payload)));
      if (tag == KIV_TAG_INT64) return payload;
      if (tag == KIV_TAG_FLOAT64)
        return kind == KIV_TAG_INT64 ? saturate_float<int64_t>(d) : saturate_float<uint64_t>(d);
      if (tag == KIV_TAG_UINT64 && kind == KIV_TAG_UINT64) return payload;
      return 0;
    case KIV_TAG_FLOAT32:
      if (tag == KIV_TAG_INT32) return float_bits(float(int32_t(payload)));
      if (tag == KIV_TAG_FLOAT32) return payload & 0xFFFFFFFFu;
      if (tag == KIV_TAG_FLOAT64) return float_bits(float(d));
      return 0;
    case KIV_TAG_FLOAT64:
      if (tag == KIV_TAG_INT32) return f64_as_payload(double(int32_t(payload)));
      if (tag == KIV_TAG_FLOAT32) return f64_as_payload(double(payload_as_f32(payload)));
      if (tag == KIV_TAG_FLOAT64) return payload;
      return 0;
    case KIV_TAG_UINT8:
    case KIV_TAG_INT8:
    case KIV_TAG_UINT16:
    case KIV_TAG_INT16:
      // The word is returned whole and flat_store keeps just its low bytes, so 300 pushed into a
      // UINT8 array is stored as 44.
      if (tag == KIV_TAG_INT32 || tag == KIV_TAG_INT64) return payload;
      if (tag == KIV_TAG_FLOAT64) return saturate_float<int32_t>(d);
      return 0;
    default: return 0;
  }
}

// Neither grows nor checks the index; the caller makes sure the element lies within the buffer.
void flat_store(ArrayHeader* a, uint64_t i, uint64_t bits) {
  uint64_t w = elem_width(a->elem_kind);
  // Little-endian: the low `w` bytes of the word are the element.
  std::memcpy(static_cast<uint8_t*>(a->data) + i * w, &bits, w);
}

void flat_push_bits(ArrayHeader* a, uint64_t bits) {
  grow_if_full(a);
  flat_store(a, a->length++, bits);
}

void tagged_push_slot(ArrayHeader* a, TaggedVal slot) {
  grow_if_full(a);
  *slot_at(a, a->length++) = slot;
}

// Fits flat kinds alone: the bytes are copied without retaining anything.
ArrayHeader* kiv_array_clone_flat(const ArrayHeader* a) {
  ArrayHeader* c = array_new(a->elem_kind, std::max<uint64_t>(a->capacity, 4));
  c->length = a->length;
  std::memcpy(c->data, a->data, a->length * elem_width(a->elem_kind));
  return c;
}

ArrayHeader* kiv_flat_array_from_i64_keys(const int64_t* keys, uint64_t n, uint8_t kind) {
  ArrayHeader* a = array_new(kind, std::max<uint64_t>(n, 1));
  a->length = n;
  uint64_t w = elem_width(kind);
  // Each key gives its low bytes and is not converted, so a 4-byte kind stores 2^32 + 1 as 1. The
  // cap of 8 stops the copy from reading past one key.
  for (uint64_t i = 0; i < n; ++i)
    std::memcpy(static_cast<uint8_t*>(a->data) + i * w, &keys[i], std::min<uint64_t>(w, 8));
  return a;
}

}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

ArrayHeader* kiv_array_alloc(uint64_t n) { return array_new(KIV_ELEM_TAGGED, std::max<uint64_t>(n, 4)); }

ArrayHeader* kiv_array_alloc_null(uint64_t n) {
  ArrayHeader* a = array_new(KIV_ELEM_TAGGED, std::max<uint64_t>(n, 1));
  // Length covers the slots at once, so each needs a valid value. Zero bytes match the TaggedVal{}
  // that kiv_array_set stores for null.
  std::memset(a->data, 0, a->capacity * 16);
  a->length = n;
  return a;
}

uint64_t kiv_array_length(const ArrayHeader* a) { return a->length; }

// Returns a pointer into the buffer, not a copy: it is valid until the array grows or is freed,
// and no count is added.
TaggedVal* kiv_array_get(const ArrayHeader* a, int64_t index) {
  int64_t i = normalise_index(index, a->length);
  if (i < 0) bounds_fault(index, a->length);
  // Only tagged arrays hold 16-byte slots to hand out.
  if (a->elem_kind != KIV_ELEM_TAGGED) runtime_fault("Runtime error: kiv_array_get on an array that is not tagged");
  return slot_at(a, uint64_t(i));
}

// Returns a box instead of a pointer into the buffer, which lets flat and sealed kinds be read
// too. Index -1 on length 3 reads element 2.
TaggedVal* kiv_array_get_tagged(const ArrayHeader* a, int64_t index) {
  if (a == nullptr) return nullptr;
  int64_t i = index < 0 ? index + int64_t(a->length) : index;
  if (i < 0 || uint64_t(i) >= a->length) bounds_fault(i, a->length);
  uint8_t kind = a->elem_kind;
  if (is_flat_kind(kind)) {
    TaggedVal s = flat_elem_to_slot(kind, a->data, uint64_t(i));
    // Small integers may come back as shared cache boxes, so callers test is_cache_box before
    // freeing the box.
    if (s.tag == KIV_TAG_INT32) return box_small_or_new_int32(int32_t(s.payload));
    if (s.tag == KIV_TAG_INT64) return box_small_or_new_int64(int64_t(s.payload));
    return alloc_tagged(s.tag, s.payload);
  }
  if (kind == KIV_ELEM_SEALED_PTR) {
    SealedRecord* r = static_cast<SealedRecord**>(a->data)[i];
    return r == nullptr ? nullptr : kiv_box_record(r);
  }
  if (kind == KIV_ELEM_SEALED)
    return sealed_elem_payload_to_record_box(elem_addr(a, uint64_t(i)), a->named_desc, a->stride);
  // Boolean bytes and columns hold no 16-byte slots to copy.
  if (kind == KIV_TAG_BOOLEAN) return kiv_box_bool(static_cast<const uint8_t*>(a->data)[i] != 0);
  if (kind != KIV_ELEM_TAGGED) return nullptr;
  const TaggedVal* s = slot_at(a, uint64_t(i));
  // The box needs a count of its own, since the slot in the array keeps the one it has.
  retain_tagged_payload(s->tag, s->payload);
  return alloc_tagged(s->tag, s->payload);
}

// A null array or an index out of range is ignored, where the element reads above fault on a bad
// index. A tagged slot takes v's payload without retaining it.
void kiv_array_set(ArrayHeader* a, int64_t index, const TaggedVal* v) {
  if (a == nullptr) return;
  int64_t i = normalise_index(index, a->length);
  if (i < 0) return;
  uint8_t kind = a->elem_kind;
  if (kind == KIV_ELEM_TAGGED) {
    TaggedVal* s = slot_at(a, uint64_t(i));
    release_tagged_payload(s->tag, s->payload);
    *s = v == nullptr ? TaggedVal{} : TaggedVal{v->tag, {}, v->payload};
  } else if (kind == KIV_ELEM_SEALED || kind == KIV_ELEM_SEALED_PTR) {
    set_sealed(a, uint64_t(i), v);
  } else if (is_flat_kind(kind)) {
    flat_store(a, uint64_t(i), v == nullptr ? 0 : convert_to_flat(kind, v->tag, v->payload));
  }
}

void kiv_array_push(ArrayHeader* a, const uint64_t* payload, uint8_t tag) { push_value(a, tag, *payload); }

void kiv_array_push_tagged(ArrayHeader* a, const TaggedVal* v) {
  if (v == nullptr) {
    push_value(a, KIV_TAG_NULL, 0);
    return;
  }
  push_value(a, v->tag, v->payload);
}

void kiv_array_release(ArrayHeader* a) {
  // A count with its top bit set reads as negative; such an array is left untouched and never
  // destroyed by a release.
  if (a == nullptr || int32_t(a->count) < 0) return;
  if (--a->count != 0) return;
  // Elements may be arrays themselves, so destruction can nest; it goes through run_bounded
  // instead of a direct call.
  run_bounded<ArrayHeader, destroy_array>(a);
}

// Frees buffer and header without releasing elements, so it suits an array whose payload counts
// have already moved elsewhere.
void kiv_array_free(ArrayHeader* a) {
  if (a != nullptr) array_free_shell(a);
}

bool kiv_array_eq(const ArrayHeader* a, const ArrayHeader* b) {
  // Identity decides before any element is looked at, so an array equals itself whatever it holds.
  if (a == b) return true;
  if (a == nullptr || b == nullptr || a->length != b->length) return false;
  CompareDepth guard;
  auto sealed = [](const ArrayHeader* x) {
    return x->elem_kind == KIV_ELEM_SEALED || x->elem_kind == KIV_ELEM_SEALED_PTR;
  };
  for (uint64_t i = 0; i < a->length; ++i) {
    bool eq;
    if (sealed(a) || sealed(b)) {
      // Sealed elements have no slot to view, so both sides are boxed; the owners drop the boxes
      // at the end of each turn.
      OwnedVal x(kiv_array_get_tagged(a, int64_t(i)));
      OwnedVal y(kiv_array_get_tagged(b, int64_t(i)));
      eq = kiv_tagged_eq(x.get(), y.get());
    } else {
      // Views let different layouts compare by value: 5 in an INT8 array and 5 in a tagged INT32
      // slot both arrive as INT32.
      TaggedVal x = elem_view(a, i), y = elem_view(b, i);
      eq = kiv_tagged_eq(&x, &y);
    }
    if (!eq) return false;
  }
  return true;
}

}  // extern "C"
