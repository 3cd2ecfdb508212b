// Sealed records and closures for the runtime's own use.
#pragma once

#include <cstdint>
#include <string_view>

#include "kiv/runtime/values.h"

namespace kiv::rt {

struct NamedField {
  std::string_view name;
  std::uint32_t offset;
  std::uint32_t tag;
  const NamedDesc* nested;
};

// The i-th entry walk of a NamedDesc; fn(const NamedField&) per field.
template <typename Fn>
void named_desc_for_each(const NamedDesc* desc, Fn&& fn) {
  if (desc == nullptr) return;
  const std::uint8_t* p = desc->entries;
  for (std::uint32_t i = 0; i < desc->n; ++i) {
    auto* e = reinterpret_cast<const NamedDescEntry*>(p);
    fn(NamedField{{reinterpret_cast<const char*>(e->name), e->name_len}, e->offset, e->tag, e->nested});
    p += (18u + e->name_len + 7u) & ~7u;
  }
}

// Visits each named field of the record at *record_addr in descriptor order:
// fn(const NamedField&, const SealedRecord* record).
template <typename Fn>
void record_walk_fields(const NamedDesc* desc, const SealedRecord* const* record_addr, Fn&& fn) {
  const SealedRecord* r = *record_addr;
  named_desc_for_each(desc, [&](const NamedField& f) { fn(f, r); });
}

inline const std::uint8_t* record_field_addr(const SealedRecord* r, std::uint32_t offset) {
  return reinterpret_cast<const std::uint8_t*>(r) + offset;
}

// One field's value as a slot whose payload the record keeps (a null
// pointer field gives the null value).
TaggedVal field_slot(const SealedRecord* r, std::uint32_t offset, std::uint32_t field_tag);
// A new box of one field's value (counted payloads gain a reference).
TaggedVal* box_field_value(const SealedRecord* r, std::uint32_t offset, std::uint32_t field_tag);
// Drops the reference one heap field holds (heap kind 1 string, 2 array, 3 record).
void release_field(std::uint64_t word, std::uint32_t heap_kind);
// Drops one count of a record; at zero releases its heap fields and frees it.
void record_release(SealedRecord* r);

SealedRecord* alloc_sealed_struct_from_map(const KivMap* m, const NamedDesc* named, const HeapDesc* heap);
void pack_named_payload_from_map(std::uint8_t* element, const KivMap* m, const NamedDesc* named);
TaggedVal* sealed_elem_payload_to_record_box(const std::uint8_t* element, const NamedDesc* named, std::uint64_t stride);
// A new map of the record's named fields, count 1.
KivMap* record_to_map(const SealedRecord* r);
// Built once per descriptor and never freed.
const HeapDesc* build_heap_desc_from_named_desc(const NamedDesc* named);

void freeze_array(ArrayHeader* a);
void freeze_sealed(SealedRecord* r);

// Closure environments crossing threads.
bool env_is_transferable(const void* env, const EnvDesc* desc);
void* transfer_clone_env(const void* env, const EnvDesc* desc);
void release_env_copy(void* copy, const EnvDesc* desc, std::uint64_t size);

}  // namespace kiv::rt
