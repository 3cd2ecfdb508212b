/*
 * Checks a tagged value against a compact binary schema and reports the first mismatch. Schema
 * nodes are found by byte offset from the start of the buffer, with the root at 0, and each begins
 * with an opcode that validate switches on. Arrays, tuples, objects and unions recurse into
 * validate with depth + 1. They share one path string, which grows before a descent and is cut
 * back after success, so on failure it still names the failing place. One entry point turns the
 * outcome into a clone or a decode error, the other into a bool.
 */
#include "kiv/runtime/schema.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "kiv/runtime/arrays.h"
#include "kiv/runtime/maps.h"
#include "rt/map.hpp"
#include "rt/record.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt {
namespace {

// Operands follow the opcode byte directly. Integer: width byte, signed byte. Array: u32 element
// node. Tuple and union: u32 count, then that many u32 nodes. Object: u32 count, then packed field
// entries. Literal: u16 length, then the bytes.
enum Op : uint8_t {
  kAny = 0,
  kNull = 1,
  kBoolean = 2,
  kString = 3,
  kInteger = 4,
  kNumber = 5,
  kArray = 6,
  kTuple = 7,
  kObject = 8,
  kUnion = 9,
  kLiteral = 10,
};

// Cyclic schemas and deeply nested values stop here with an error.
constexpr int kMaxDepth = 1000;

using Failure = std::optional<std::string>;
using i128 = __int128;

// Operands sit at arbitrary byte offsets, so the wider reads go through memcpy instead of a
// possibly misaligned pointer. Numbers are read in the host's byte order.
struct Reader {
  const uint8_t* schema;

  uint8_t u8(uint32_t at) const { return schema[at]; }
  uint16_t u16(uint32_t at) const {
    uint16_t v;
    std::memcpy(&v, schema + at, 2);
    return v;
  }
  uint32_t u32(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, schema + at, 4);
    return v;
  }
  std::string_view bytes(uint32_t at, uint32_t len) const { return {reinterpret_cast<const char*>(schema + at), len}; }
};

std::string at_path(std::string_view what, const std::string& path) {
  std::string m(what);
  return m.append(" at ").append(path);
}

struct Validator {
  Reader schema;
  // Must be back at its old length whenever a check succeeds. After a failure it is left extended,
  // because kiv_from_json passes it on as the error's location.
  std::string path;

  Failure validate(const TaggedVal* v, uint32_t node, int depth);

  Failure integer(const TaggedVal* v, uint32_t node);
  Failure elements(const ArrayHeader* a, uint64_t n, uint32_t node, bool tuple, int depth);
  Failure object(const TaggedVal* v, uint32_t node, int depth);
  Failure field(const TaggedVal* found, std::string_view name, uint32_t node, int depth);
  Failure one_of(const TaggedVal* v, uint32_t node, int depth);
  Failure literal(const TaggedVal* v, uint32_t node);
};

// An empty result alone means the value has an unsuitable tag. With non_integral set, it was a
// float with a fraction, a NaN or an infinity, which earns a different message.
std::optional<i128> integral_value(const TaggedVal* v, bool* non_integral) {
  switch (v ? v->tag : uint8_t(KIV_TAG_NULL)) {
    case KIV_TAG_INT32: return i128(int32_t(uint32_t(v->payload)));
    case KIV_TAG_INT64: return i128(int64_t(v->payload));
    case KIV_TAG_UINT64: return i128(v->payload);
    case KIV_TAG_FLOAT32:
    case KIV_TAG_FLOAT64: {
      double d = v->tag == KIV_TAG_FLOAT32 ? double(payload_as_f32(v->payload)) : payload_as_f64(v->payload);
      if (!std::isfinite(d) || d != std::trunc(d)) {
        *non_integral = true;
        return std::nullopt;
      }
      // This is 2^127. Converting a double outside the i128 range is undefined, so such values are
      // pinned to the largest or smallest i128, which integer() then rejects as out of range for
      // any width.
      constexpr double two127 = 170141183460469231731687303715884105728.0;
      if (d >= two127) return ~i128(0) ^ (i128(1) << 127);  // saturate
      if (d <= -two127) return i128(1) << 127;
      return i128(d);
    }
    default: return std::nullopt;
  }
}

Failure Validator::integer(const TaggedVal* v, uint32_t node) {
  uint32_t width = schema.u8(node + 1);
  bool is_signed = schema.u8(node + 2) != 0;
  // Other widths fall back to 8 bytes, which also keeps the shifts below within 64 bits.
  if (width < 1 || width > 8) width = 8;
  bool non_integral = false;
  std::optional<i128> x = integral_value(v, &non_integral);
  if (non_integral) return at_path("expected an integer", path) + ", got a non-integral number";
  if (!x) return at_path("expected an integer", path);
  unsigned bits = 8 * width;
  // Width 1 gives -128..127 signed or 0..255 unsigned. Width 8 unsigned reaches 2^64 - 1, which is
  // why the bounds are 128-bit.
  i128 lo = is_signed ? -(i128(1) << (bits - 1)) : 0;
  i128 hi = is_signed ? (i128(1) << (bits - 1)) - 1 : (i128(1) << bits) - 1;
  if (*x < lo || *x > hi) return "integer at " + path + " is out of range for the target type";
  return std::nullopt;
}

// Arrays and tuples: element i against its node (the same node for arrays).
Failure Validator::elements(const ArrayHeader* a, uint64_t n, uint32_t node, bool tuple, int depth) {
  for (uint64_t i = 0; i < n; ++i) {
    // A tuple's node list starts after the opcode and the count, so element 2 reads its node at
    // node + 13.
    uint32_t elem_node = tuple ? schema.u32(node + 5 + 4 * uint32_t(i)) : schema.u32(node + 1);
    size_t mark = path.size();
    path.append("[").append(std::to_string(i)).append("]");
    OwnedVal elem(kiv_array_get_tagged(const_cast<ArrayHeader*>(a), int64_t(i)));
    Failure f = validate(elem.get(), elem_node, depth + 1);
    // Returning before the resize keeps the failing index in the path.
    if (f) return f;
    path.resize(mark);
  }
  return std::nullopt;
}

Failure Validator::field(const TaggedVal* found, std::string_view name, uint32_t node, int depth) {
  size_t mark = path.size();
  path.append(".").append(name);
  Failure f = validate(found, node, depth + 1);
  if (!f) path.resize(mark);
  return f;
}

// Walks the schema's fields rather than the value's, so extra entries in the value go unreported.
// A field holding null counts as absent: an optional one passes without its node being consulted,
// and a required one is reported as missing.
Failure Validator::object(const TaggedVal* v, uint32_t node, int depth) {
  uint8_t tag = v ? v->tag : uint8_t(KIV_TAG_NULL);
  const SealedRecord* record = tag == KIV_TAG_RECORD ? payload_ptr<const SealedRecord>(v) : nullptr;
  if (tag != KIV_TAG_MAP && record == nullptr) return at_path("expected an object", path);
  const KivMap* map = tag == KIV_TAG_MAP ? payload_ptr<const KivMap>(v) : nullptr;
  uint32_t count = schema.u32(node + 1);
  uint32_t at = node + 5;
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t len = schema.u16(at);
    std::string_view name = schema.bytes(at + 2, len);
    bool optional = schema.u8(at + 2 + len) != 0;
    uint32_t field_node = schema.u32(at + 3 + len);
    // Each entry is a u16 length, the name, an optional flag byte and a u32 node, so 7 bytes plus
    // the name. For a two-byte name the flag is at at + 4, the node at at + 5 and the next entry
    // at at + 9.
    at += 7 + len;
    Failure f;
    bool present = false;
    if (tag == KIV_TAG_MAP) {
      const TaggedVal* slot =
          map ? kiv_map_get_bytes(map, reinterpret_cast<const uint8_t*>(name.data()), len) : nullptr;
      // The lookup lands in a small per-thread ring that nested lookups
      // overwrite: keep a copy.
      TaggedVal copy = slot ? *slot : TaggedVal{};
      present = slot != nullptr && copy.tag != KIV_TAG_NULL;
      if (present) f = field(&copy, name, field_node, depth);
    } else {
      OwnedVal boxed;
      named_desc_for_each(record->named_desc, [&](const NamedField& nf) {
        // The first descriptor entry with this name wins; later ones are not boxed.
        if (!boxed.get() && nf.name == name) boxed = OwnedVal(box_field_value(record, nf.offset, nf.tag));
      });
      present = boxed.get() != nullptr && boxed.get()->tag != KIV_TAG_NULL;
      if (present) f = field(boxed.get(), name, field_node, depth);
    }
    if (f) return f;
    if (!present && !optional) {
      std::string m = "missing required field \"";
      return m.append(name).append("\" at ").append(path);
    }
  }
  return std::nullopt;
}

// Variants are tried in order and the first match ends the search. Their own messages are dropped,
// including a depth error, and a union with no variants matches nothing.
Failure Validator::one_of(const TaggedVal* v, uint32_t node, int depth) {
  uint32_t count = schema.u32(node + 1);
  size_t mark = path.size();
  for (uint32_t i = 0; i < count; ++i) {
    if (!validate(v, schema.u32(node + 5 + 4 * i), depth + 1)) return std::nullopt;
    // Cuts off what the failed variant appended, so that the next variant and the final message
    // start from the union's own path.
    path.resize(mark);
  }
  return "value at " + path + " matched none of the expected variants";
}

Failure Validator::literal(const TaggedVal* v, uint32_t node) {
  std::string_view lit = schema.bytes(node + 3, schema.u16(node + 1));
  // Built before the checks because both failure returns use it; the second appends the string
  // that was found.
  std::string m = "expected \"";
  m.append(lit).append("\" at ").append(path);
  if (v == nullptr || v->tag != KIV_TAG_STRING) return m;
  std::string_view got = string_view_of(payload_ptr<const KivString>(v));
  if (got == lit) return std::nullopt;
  return m.append(", got \"").append(got).append("\"");
}

Failure Validator::validate(const TaggedVal* v, uint32_t node, int depth) {
  // The root is depth 0, so depth 1000 is still accepted.
  if (depth > kMaxDepth) return at_path("schema nesting too deep", path);
  uint8_t tag = v ? v->tag : uint8_t(KIV_TAG_NULL);
  switch (schema.u8(node)) {
    case kNull: return tag == KIV_TAG_NULL ? Failure{} : at_path("expected Null", path);
    case kBoolean: return tag == KIV_TAG_BOOLEAN ? Failure{} : at_path("expected Boolean", path);
    case kString: return tag == KIV_TAG_STRING ? Failure{} : at_path("expected String", path);
    case kInteger: return integer(v, node);
    case kNumber:
      // Relies on the numeric order of the tag constants: the numeric tags must stay within these
      // two contiguous ranges.
      if ((tag >= KIV_TAG_INT32 && tag <= KIV_TAG_FLOAT64) || (tag >= KIV_TAG_UINT8 && tag <= KIV_TAG_UINT32))
        return std::nullopt;
      return at_path("expected a number", path);
    case kArray: {
      if (tag != KIV_TAG_ARRAY) return at_path("expected an array", path);
      const auto* a = payload_ptr<const ArrayHeader>(v);
      // A null array pointer is accepted as an empty array, and the tuple case likewise gives it
      // length 0.
      return a ? elements(a, a->length, node, false, depth) : Failure{};
    }
    case kTuple: {
      if (tag != KIV_TAG_ARRAY) return at_path("expected a fixed-length array", path);
      const auto* a = payload_ptr<const ArrayHeader>(v);
      uint64_t len = a ? a->length : 0;
      uint32_t n = schema.u32(node + 1);
      if (len != n) {
        return "expected an array of length " + std::to_string(n) + " at " + path + ", got length " +
               std::to_string(len);
      }
      return n ? elements(a, n, node, true, depth) : Failure{};
    }
    case kObject: return object(v, node, depth);
    case kUnion: return one_of(v, node, depth);
    case kLiteral: return literal(v, node);
    default: return std::nullopt;  // any value, and unknown opcodes
  }
}

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

// Success returns a clone, not the argument itself. The path starts at "$", so a nested failure
// reads like $.items[2].
TaggedVal* kiv_from_json(const TaggedVal* value, const uint8_t* schema) {
  Validator v{Reader{schema}, "$"};
  Failure f = v.validate(value, 0, 0);
  if (!f) return kiv_tagged_clone(value);
  return make_decode_error(f->data(), f->size(), v.path.data(), v.path.size());
}

// The message and path are thrown away, so the path needs no root symbol.
bool kiv_matches_schema(const TaggedVal* value, const uint8_t* schema) {
  Validator v{Reader{schema}, ""};
  return !v.validate(value, 0, 0);
}

}  // extern "C"
