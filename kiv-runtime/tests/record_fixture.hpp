// A record shape for tests: {name: String, age: Int64, tags: Array, ok: Boolean,
// inner: Record}.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "kiv/runtime.h"
#include "rt/alloc.hpp"

namespace kiv::rt::test {

// Packs entries of varying length end to end in a byte buffer, then build() copies them behind the
// field count. Fields appear in the order they were added.
class NamedDescBuilder {
 public:
  NamedDescBuilder& field(const std::string& name, uint32_t offset, uint32_t tag, const NamedDesc* nested = nullptr) {
    size_t start = bytes_.size();
    // An entry is 18 fixed bytes plus the name, rounded up to a multiple of 8. "name" needs 22 and
    // takes 24; a seven-letter name would need 25 and take 32.
    size_t size = (18 + name.size() + 7) & ~size_t{7};
    bytes_.resize(start + size);
    NamedDescEntry e{};
    e.offset = offset;
    e.tag = tag;
    e.nested = nested;
    e.name_len = static_cast<uint16_t>(name.size());
    // The name starts at byte 18, so exactly that many bytes of the struct are copied and not its
    // full size.
    std::memcpy(bytes_.data() + start, &e, 18);
    std::memcpy(bytes_.data() + start + 18, name.data(), name.size());
    ++n_;
    return *this;
  }
  // Descriptors live for the process, as compiled code's static tables do.
  const NamedDesc* build() {
    auto* d = static_cast<NamedDesc*>(mem_alloc_zeroed(8 + bytes_.size()));
    d->n = n_;
    std::memcpy(d->entries, bytes_.data(), bytes_.size());
    return d;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t n_ = 0;
};

struct PersonShape {
  // Field offsets count from the start of the record, whose header fills the first 24 bytes. Each
  // field has an 8-byte slot, even the one-byte boolean.
  static constexpr uint32_t NAME = 24, AGE = 32, TAGS = 40, OK = 48, INNER = 56, SIZE = 64;
  const NamedDesc* named;
  const HeapDesc* heap;
};

inline const HeapDesc* heap_desc_of(std::vector<HeapDescEntry> entries) {
  auto* d = static_cast<HeapDesc*>(mem_alloc_zeroed(4 + 8 * entries.size() + 8));
  d->n = static_cast<uint32_t>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) d->entries[i] = entries[i];
  return d;
}

// The static local builds the descriptors once, so all persons share the same two pointers.
inline const PersonShape& person_shape() {
  static const PersonShape shape = [] {
    PersonShape s;
    s.named = NamedDescBuilder()
                  .field("name", PersonShape::NAME, KIV_FIELD_STRING)
                  .field("age", PersonShape::AGE, KIV_FIELD_INT64)
                  .field("tags", PersonShape::TAGS, KIV_FIELD_ARRAY)
                  .field("ok", PersonShape::OK, KIV_FIELD_BOOLEAN)
                  .field("inner", PersonShape::INNER, KIV_FIELD_RECORD)
                  .build();
    // "inner" is a person too.
    auto* inner = const_cast<NamedDescEntry*>(reinterpret_cast<const NamedDescEntry*>(s.named->entries + 4 * 24));
    // The record type refers to itself, so the link can only be set once build() has returned an
    // address. The fifth entry is at 4 * 24 because the four names before it have at most six
    // letters; a longer name or another field order would move it.
    inner->nested = s.named;
    // Only fields that hold references are listed; age and ok need no release.
    s.heap = heap_desc_of({{PersonShape::NAME, KIV_HEAP_STRING},
                           {PersonShape::TAGS, KIV_HEAP_ARRAY},
                           {PersonShape::INNER, KIV_HEAP_RECORD}});
    return s;
  }();
  return shape;
}

// A new person record with count 1 that owns the given references.
inline SealedRecord* new_person(KivString* name, int64_t age, ArrayHeader* tags, bool ok,
                                SealedRecord* inner = nullptr) {
  // Zeroed memory also clears the seven bytes after the boolean.
  auto* r = static_cast<SealedRecord*>(mem_alloc_zeroed(PersonShape::SIZE));
  r->count = 1;
  r->size = PersonShape::SIZE;
  r->heap_desc = person_shape().heap;
  r->named_desc = person_shape().named;
  auto* b = reinterpret_cast<uint8_t*>(r);
  // Copies the pointer itself into the slot, so a null reference is stored as zero.
  std::memcpy(b + PersonShape::NAME, &name, 8);
  std::memcpy(b + PersonShape::AGE, &age, 8);
  std::memcpy(b + PersonShape::TAGS, &tags, 8);
  b[PersonShape::OK] = ok ? 1 : 0;
  std::memcpy(b + PersonShape::INNER, &inner, 8);
  return r;
}

}  // namespace kiv::rt::test
