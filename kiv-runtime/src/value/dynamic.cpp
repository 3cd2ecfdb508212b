// Dynamic operations on tagged values: arithmetic, ordering, equality, keys,
// lengths and field access when kinds are known only at run time.
#include <cmath>
#include <string>

#include "kiv/runtime/arrays.h"
#include "kiv/runtime/dynamic.h"
#include "kiv/runtime/maps.h"
#include "kiv/runtime/string_ops.h"
#include "rt/fault.hpp"
#include "rt/map.hpp"
#include "rt/record.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt {
namespace {

// Works on values whose kind is known only from a tag beside a raw 64-bit payload. Arithmetic,
// ordering and equality first copy both operands out with read, then choose by tag how the payload
// bits are interpreted. Key, length and field lookups inspect the box directly and answer with an
// empty array, 0, null or false when the kind does not fit, while arithmetic on a non-numeric
// operand faults. Objects are compared through temporary map views that must be released again.
struct Operand {
  uint8_t tag;
  uint64_t payload;
};

// A null pointer becomes tag 0, the same tag a boxed Null carries, so callers can switch on the
// tag without a null check.
Operand read(const TaggedVal* v) { return v == nullptr ? Operand{0, 0} : Operand{v->tag, v->payload}; }

bool is_numeric(uint8_t t) {
  return t == KIV_TAG_INT32 || t == KIV_TAG_INT64 || t == KIV_TAG_FLOAT32 || t == KIV_TAG_FLOAT64 ||
         t == KIV_TAG_UINT64;
}
bool is_float(uint8_t t) { return t == KIV_TAG_FLOAT32 || t == KIV_TAG_FLOAT64; }
bool in_object_group(uint8_t t) { return t == KIV_TAG_MAP || t == KIV_TAG_SUMNODE || t == KIV_TAG_RECORD; }

// Int32 uses only the low 32 bits and sign-extends them: payload 0xFFFFFFFF gives -1. A UInt64
// keeps its bit pattern, so the caller must cast the result back to unsigned.
int64_t int_value(Operand o) { return o.tag == KIV_TAG_INT32 ? int64_t(int32_t(o.payload)) : int64_t(o.payload); }

// Call only after is_numeric, because the default reads any other payload as Float64 bits. 64-bit
// integers beyond 2^53 may round.
double as_double(Operand o) {
  switch (o.tag) {
    case KIV_TAG_INT32: return double(int32_t(o.payload));
    case KIV_TAG_INT64: return double(int64_t(o.payload));
    case KIV_TAG_UINT64: return double(o.payload);
    case KIV_TAG_FLOAT32: return double(payload_as_f32(o.payload));
    default: return payload_as_f64(o.payload);
  }
}

const char* kind_word(uint8_t t) {
  switch (t) {
    case 0: return "Null";
    case 1: return "Bool";
    case 2:
    case 3:
    case 14: return "Int";
    case 4:
    case 5: return "Float";
    case 6: return "String";
    case 7: return "Object";
    case 8: return "Array";
    case 9: return "Function";
    default: return "non-numeric value";
  }
}

const char* op_symbol(int32_t op) {
  // Indexed by the operator code, so the order here must stay in step with the codes.
  static const char* const symbols[] = {"+", "-", "*", "/", "%"};
  return op >= 0 && op <= 4 ? symbols[op] : "arithmetic";
}

[[noreturn]] void operand_fault(int32_t op, uint8_t ta, uint8_t tb) {
  runtime_fault(std::string("Runtime error: cannot apply operator '") + op_symbol(op) +
                "' to dynamic AnyVal operands of kind " + kind_word(ta) + " and " + kind_word(tb) +
                " (a missing object key reads as Null \u2014 guard with `is`/`!= null` or `has` before arithmetic)");
}

double float_op(double x, double y, int32_t op) {
  switch (op) {
    case KIV_OP_ADD: return x + y;
    case KIV_OP_SUB: return x - y;
    case KIV_OP_MUL: return x * y;
    // A zero divisor gives infinity or NaN here, whereas int_op faults on one.
    case KIV_OP_DIV: return x / y;
    case KIV_OP_MOD: return std::fmod(x, y);
    default: return 0.0;
  }
}

// Two's-complement words; division and remainder signed, or unsigned when the
// result kind is UInt64 (a signed division is wrong above 2^63).
uint64_t int_op(uint64_t x, uint64_t y, int32_t op, bool is_unsigned) {
  switch (op) {
    // Unsigned words wrap on overflow, which signed arithmetic in C++ does not guarantee.
    case KIV_OP_ADD: return x + y;
    case KIV_OP_SUB: return x - y;
    case KIV_OP_MUL: return x * y;
    case KIV_OP_DIV:
      if (y == 0) runtime_fault("Runtime error: division by zero");
      if (is_unsigned) return x / y;
      if (int64_t(y) == -1) return 0 - x;  // wraps INT64_MIN to itself
      return uint64_t(int64_t(x) / int64_t(y));
    case KIV_OP_MOD:
      // Handled apart because INT64_MIN % -1 overflows in C++; any remainder by -1 is 0 anyway.
      if (!is_unsigned && int64_t(y) == -1) return 0;
      if (y == 0) runtime_fault("Runtime error: modulo by zero");
      if (is_unsigned) return x % y;
      // Truncates toward zero, so -7 % 3 is -1, matching -7 / 3 giving -2.
      return uint64_t(int64_t(x) % int64_t(y));
    default: return 0;
  }
}

template <typename T>
int32_t three_way(T x, T y) {
  return x < y ? -1 : (x > y ? 1 : 0);
}

bool names_equal(std::string_view a, const KivString* b) { return a == string_view_of(b); }

// Names come from the descriptor, not from the record's data, so the caller must have checked that
// named_desc is not null.
ArrayHeader* record_keys(const SealedRecord* r) {
  const NamedDesc* nd = r->named_desc;
  ArrayHeader* keys = kiv_array_alloc(nd->n);
  named_desc_for_each(nd, [&](const NamedField& f) {
    uint64_t payload = ptr_payload(make_string(f.name));
    kiv_array_push(keys, &payload, KIV_TAG_STRING);
  });
  return keys;
}

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

// The result takes the widest kind present: any float gives Float64, even for two Float32
// operands, then UInt64, then Int64, and Int32 only when both sides are Int32.
TaggedVal* kiv_tagged_arith(const TaggedVal* a, const TaggedVal* b, int32_t op) {
  Operand x = read(a), y = read(b);
  if (!is_numeric(x.tag) || !is_numeric(y.tag)) operand_fault(op, x.tag, y.tag);
  if (is_float(x.tag) || is_float(y.tag)) return kiv_box_float64(float_op(as_double(x), as_double(y), op));
  bool is_unsigned = x.tag == KIV_TAG_UINT64 || y.tag == KIV_TAG_UINT64;
  uint64_t r = int_op(uint64_t(int_value(x)), uint64_t(int_value(y)), op, is_unsigned);
  if (is_unsigned) return kiv_box_uint64(r);
  if (x.tag == KIV_TAG_INT64 || y.tag == KIV_TAG_INT64) return box_small_or_new_int64(int64_t(r));
  // The sum was formed in 64 bits and is cut back to 32, so 2147483647 + 1 wraps to -2147483648.
  return box_small_or_new_int32(int32_t(uint32_t(r)));
}

int32_t kiv_tagged_cmp(const TaggedVal* a, const TaggedVal* b) {
  Operand x = read(a), y = read(b);
  if (is_numeric(x.tag) && is_numeric(y.tag)) {
    // Equal kinds compare in their own type, since 2^53 and 2^53 + 1 would tie as doubles. Float64
    // leaves the switch and is compared below.
    if (x.tag == y.tag) {
      switch (x.tag) {
        case KIV_TAG_INT32: return three_way(int32_t(x.payload), int32_t(y.payload));
        case KIV_TAG_INT64: return three_way(int64_t(x.payload), int64_t(y.payload));
        case KIV_TAG_UINT64: return three_way(x.payload, y.payload);
        case KIV_TAG_FLOAT32: return three_way(payload_as_f32(x.payload), payload_as_f32(y.payload));
        default: break;
      }
    }
    return three_way(as_double(x), as_double(y));  // NaN compares neither way: 0
  }
  if (x.tag == KIV_TAG_STRING && y.tag == KIV_TAG_STRING) {
    std::string_view s = string_view_of(payload_ptr<KivString>(a)), t = string_view_of(payload_ptr<KivString>(b));
    // A proper prefix sorts first, so "ab" comes before "abc".
    int c = s.compare(t);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // Remaining pairs are ordered by tag number alone. Two different arrays therefore give 0, which
  // means unordered here and not equal; use kiv_tagged_eq for that.
  return three_way(x.tag, y.tag);
}

bool kiv_tagged_eq(const TaggedVal* a, const TaggedVal* b) {
  Operand x = read(a), y = read(b);
  // Null equals only Null, and past this line both pointers are known to be non-null.
  if (x.tag == 0 || y.tag == 0) return x.tag == y.tag;
  if (in_object_group(x.tag) || in_object_group(y.tag)) {
    if (!in_object_group(x.tag) || !in_object_group(y.tag)) return false;
    // Maps, records and sum nodes are brought to one form so they can be compared across kinds.
    // Each view holds a reference, so the answer is stored before both are released.
    KivMap* ma = dynamic_to_map(a);
    KivMap* mb = dynamic_to_map(b);
    bool eq = kiv_map_eq(ma, mb);
    kiv_map_release(ma);
    kiv_map_release(mb);
    return eq;
  }
  if (x.tag != y.tag) {
    // Int32 1 equals Float64 1.0.
    if (is_numeric(x.tag) && is_numeric(y.tag)) return as_double(x) == as_double(y);
    return false;
  }
  switch (x.tag) {
    // Only the low half counts, so -1 stored sign-extended equals -1 stored zero-extended.
    case KIV_TAG_INT32: return uint32_t(x.payload) == uint32_t(y.payload);
    // Comparing as floats rather than bits makes 0.0 equal -0.0 and NaN unequal to itself.
    case KIV_TAG_FLOAT32: return payload_as_f32(x.payload) == payload_as_f32(y.payload);
    case KIV_TAG_FLOAT64: return payload_as_f64(x.payload) == payload_as_f64(y.payload);
    case KIV_TAG_STRING: return kiv_string_eq(payload_ptr<KivString>(a), payload_ptr<KivString>(b));
    case KIV_TAG_ARRAY: return kiv_array_eq(payload_ptr<ArrayHeader>(a), payload_ptr<ArrayHeader>(b));
    default: return x.payload == y.payload;
  }
}

ArrayHeader* kiv_tagged_keys(const TaggedVal* v) {
  if (v != nullptr && v->tag == KIV_TAG_MAP && v->payload != 0) return kiv_map_keys(payload_ptr<KivMap>(v));
  if (v != nullptr && v->tag == KIV_TAG_RECORD && v->payload != 0) {
    const auto* r = payload_ptr<SealedRecord>(v);
    if (r->named_desc != nullptr) return record_keys(r);
  }
  // The argument reserves room; the array returned is still empty.
  return kiv_array_alloc(4);
}

uint32_t kiv_length_dyn(const TaggedVal* v) {
  if (v == nullptr || v->payload == 0) return 0;
  switch (v->tag) {
    case KIV_TAG_STRING: return payload_ptr<KivString>(v)->length;
    case KIV_TAG_ARRAY: return uint32_t(payload_ptr<ArrayHeader>(v)->length);
    case KIV_TAG_MAP: return v->payload == 0 ? 0 : payload_ptr<KivMap>(v)->len;
    default: return 0;
  }
}

TaggedVal* kiv_union_get_field(const TaggedVal* v, const KivString* name) {
  if (v == nullptr || name == nullptr || v->payload == 0) return nullptr;
  // The clone gives the caller its own reference to release, and it passes a missing key's null
  // straight through.
  if (v->tag == KIV_TAG_MAP) return kiv_tagged_clone(kiv_map_get(payload_ptr<KivMap>(v), name));
  if (v->tag != KIV_TAG_RECORD) return nullptr;
  const auto* r = payload_ptr<SealedRecord>(v);
  TaggedVal* found = nullptr;
  bool done = false;
  named_desc_for_each(r->named_desc, [&](const NamedField& f) {
    // The iteration has no early exit, so done makes later fields return at once and the first
    // match wins.
    if (done || !names_equal(f.name, name)) return;
    done = true;
    found = box_field_value(r, f.offset, f.tag);
  });
  return found;
}

// Unlike kiv_union_get_field this boxes nothing, so the caller has nothing to release.
bool kiv_value_has_field(const TaggedVal* v, const KivString* name) {
  if (v == nullptr || v->payload == 0) return false;
  if (v->tag == KIV_TAG_MAP) return name != nullptr && kiv_map_get(payload_ptr<KivMap>(v), name) != nullptr;
  if (v->tag != KIV_TAG_RECORD || name == nullptr) return false;
  bool found = false;
  named_desc_for_each(payload_ptr<SealedRecord>(v)->named_desc,
                      [&](const NamedField& f) { found = found || names_equal(f.name, name); });
  return found;
}

}  // extern "C"
