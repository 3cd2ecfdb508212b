// The arrays the core itself builds (key lists, lines, deep copies) and the
// release of any array when the array module is not linked.
#include "rt/alloc.hpp"
#include "rt/peers.hpp"
#include "rt/record.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt {

namespace {

void release_elements(ArrayHeader* a) {
  switch (a->elem_kind) {
    case KIV_ELEM_TAGGED: {
      auto* slots = static_cast<TaggedVal*>(a->data);
      for (std::uint64_t i = 0; i < a->length; ++i) release_tagged_payload(slots[i].tag, slots[i].payload);
      return;
    }
    case KIV_ELEM_SEALED_PTR: {
      auto* recs = static_cast<SealedRecord**>(a->data);
      for (std::uint64_t i = 0; i < a->length; ++i) kiv_sealed_release_self(recs[i]);
      return;
    }
    case KIV_ELEM_SEALED: {
      if (a->heap_desc == nullptr) return;
      auto* base = static_cast<std::uint8_t*>(a->data);
      for (std::uint64_t i = 0; i < a->length; ++i) {
        const std::uint8_t* record_start = base + i * a->stride - sizeof(SealedRecord);
        for (std::uint32_t k = 0; k < a->heap_desc->n; ++k) {
          const HeapDescEntry& e = a->heap_desc->entries[k];
          std::uint64_t word;
          __builtin_memcpy(&word, record_start + e.offset, sizeof word);
          release_field(word, e.kind);
        }
      }
      return;
    }
    default:
      return;  // flat scalars hold no references
  }
}

}  // namespace

void array_release_basic(ArrayHeader* a) {
  if (a == nullptr || static_cast<std::int32_t>(a->count) < 0) return;
  if (--a->count != 0) return;
  release_elements(a);
  mem_free(a->data);
  mem_free(a);
}

void array_release(ArrayHeader* a) {
  if (kiv_array_release != nullptr) {
    kiv_array_release(a);
  } else {
    array_release_basic(a);
  }
}

ArrayHeader* tagged_array_new(std::uint64_t n) {
  auto* a = mem_new_zeroed<ArrayHeader>();
  a->count = 1;
  a->elem_kind = KIV_ELEM_TAGGED;
  a->capacity = n < 4 ? 4 : n;
  a->data = mem_alloc(a->capacity * sizeof(TaggedVal));
  return a;
}

void tagged_array_push(ArrayHeader* a, TaggedVal slot) {
  if (a->length == a->capacity) {
    a->capacity = a->capacity < 4 ? 4 : a->capacity * 2;
    a->data = mem_grow(static_cast<TaggedVal*>(a->data), a->capacity);
  }
  static_cast<TaggedVal*>(a->data)[a->length++] = slot;
}

}  // namespace kiv::rt
