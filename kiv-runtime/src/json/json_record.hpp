// Sealed records decoded from JSON objects: shapes, layout and the
// process-wide descriptor cache.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_doc.hpp"

namespace kiv::rt::json {

struct Layout {
  std::vector<std::uint32_t> offsets;
  std::uint32_t size = 24;
};

struct ShapeField {
  std::string_view name;
  std::uint32_t tag;
  const NamedDesc* nested;  // for KIV_FIELD_RECORD, else null
};

struct Descriptors {
  const HeapDesc* heap = nullptr;  // null when no field owns memory
  const NamedDesc* named = nullptr;
};

Layout compute_layout(const std::vector<std::uint32_t>& tags);
// Cached per shape; built once and never freed. `size` gets the size of a
// record of the shape.
Descriptors get_or_build_descriptors(const ShapeField* shape, std::size_t n, std::uint32_t& size);
// The field tag a member of this document gets.
std::uint32_t field_tag_of(const Doc& d);
// A new record (count 1) with exactly the object's members as fields.
SealedRecord* json_object_to_sealed(const Doc& object);

// One member as a value slot whose payload the member owns.
struct SlotMember {
  std::string_view key;
  TaggedVal slot;
};
// Builds a record from members sorted by unique key, taking over each slot's
// payload (an object member is a Record slot). Slots are as json_to_slot
// makes them: Int32, Int64, Float64, Boolean, String, Null, Array or Record.
SealedRecord* sealed_from_slots(const SlotMember* members, std::size_t n);

// Objects of one kind mostly repeat their keys in one order, and then need
// neither sorting nor a shape lookup. For members in text order: a new record
// (taking over the slots' payloads) when this thread has been told of the
// same keys in the same order with the same field tags; else null, and
// nothing is taken.
SealedRecord* sealed_from_known_order(const SlotMember* members, std::size_t n);
// Tells this thread that members in this text order (unique keys), for which
// sealed_from_known_order just answered null, made the record r with
// sealed_from_slots; the order is kept when r's shape is one this thread
// meets again.
void remember_order(const SlotMember* members, std::size_t n, const SealedRecord* r);

}  // namespace kiv::rt::json
