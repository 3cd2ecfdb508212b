// Conversions between JSON documents and tagged values.
#include <cmath>
#include <string>

#include "json/json_doc.hpp"
#include "json/json_record.hpp"
#include "kiv/runtime/arrays.h"
#include "kiv/runtime/maps.h"
#include "rt/peers.hpp"
#include "rt/record.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt::json {
namespace {

// Values built by a program may nest without bound; deeper than this a value
// is written as null rather than overflowing the stack.
constexpr int kMaxValueDepth = 1000;

TaggedVal slot(std::uint8_t tag, std::uint64_t payload) {
  TaggedVal v{};
  v.tag = tag;
  v.payload = payload;
  return v;
}

// Picks the narrowest tag that holds the number: 2147483647 is INT32, 2147483648 is INT64, and
// from 2^63 up only FLOAT64 is left, which may round (2^64 - 1 becomes 2^64). `field_tag_of` in
// json_record.cpp draws the same limits, so the two must change together.
TaggedVal integer_slot(bool negative, std::uint64_t uint, std::int64_t sint) {
  if (!negative) {
    if (uint <= 0x7FFFFFFFull) return slot(KIV_TAG_INT32, uint);
    if (uint < (1ull << 63)) return slot(KIV_TAG_INT64, uint);
    return slot(KIV_TAG_FLOAT64, f64_as_payload(static_cast<double>(uint)));
  }
  // The cast extends the sign over the whole payload: -5 is stored as 0xFFFFFFFFFFFFFFFB, of which
  // an INT32 reader takes the low 32 bits.
  if (sint >= INT32_MIN) return slot(KIV_TAG_INT32, static_cast<std::uint64_t>(sint));
  return slot(KIV_TAG_INT64, static_cast<std::uint64_t>(sint));
}

Doc float_doc(double v) { return Doc::make_double(v); }

Doc to_doc(const TaggedVal* v, int depth);

Doc map_to_doc(const KivMap* m, int depth) {
  Doc d = Doc::make_object();
  // A null map becomes an empty object, unlike a null record or sum node, which becomes null.
  if (m == nullptr || m->len == 0 || m->keys == nullptr) return d;
  std::vector<Member> members;
  members.reserve(m->len);
  const bool int_keys = m->key_kind == 1 || m->key_kind == 2;
  for (std::uint32_t i = 0; i < m->len; ++i) {
    std::uint64_t word = m->keys[i];
    std::string key;
    const TaggedVal* value;
    if (int_keys) {
      // Integer keys turn into decimal text and are then ordered as text, so "10" comes before
      // "9".
      key = std::to_string(static_cast<std::int64_t>(word));
      value = kiv_map_get_int(m, static_cast<std::int64_t>(word));
    } else {
      auto* k = reinterpret_cast<const KivString*>(static_cast<std::uintptr_t>(word));
      key.assign(string_view_of(k));
      value = kiv_map_get(m, k);
    }
    members.push_back(Member{std::move(key), to_doc(value, depth + 1)});
  }
  // Members were gathered in the map's own order; `Doc::find` and `Doc::set` search by halves and
  // need them sorted. One sort at the end also avoids shifting members on each insert.
  normalize_members(members);
  d.members = std::move(members);
  return d;
}

Doc record_to_doc(const SealedRecord* r, int depth) {
  if (r == nullptr) return Doc{};
  Doc d = Doc::make_object();
  record_walk_fields(r->named_desc, &r, [&](const NamedField& f, const SealedRecord* rec) {
    TaggedVal field = field_slot(rec, f.offset, f.tag);
    // `set` places each field by name, so the object ends up in key order rather than descriptor
    // order, and a repeated name keeps the later value.
    d.set(std::string(f.name), to_doc(&field, depth + 1));
  });
  return d;
}

Doc array_to_doc(const ArrayHeader* a, int depth) {
  Doc d = Doc::make_array();
  if (a == nullptr) return d;
  d.items.reserve(a->length);
  // Tagged elements already lie in memory as slots and are read in place; for other element kinds
  // a tagged value has to be obtained per element.
  if (a->elem_kind == KIV_ELEM_TAGGED) {
    const auto* slots = static_cast<const TaggedVal*>(a->data);
    for (std::uint64_t i = 0; i < a->length; ++i) d.items.push_back(to_doc(&slots[i], depth + 1));
    return d;
  }
  for (std::uint64_t i = 0; i < a->length; ++i) {
    // The holder lives for one turn of the loop. That is enough because the document copies text
    // and keeps no pointer into the value.
    OwnedVal e(kiv_array_get_tagged(a, static_cast<std::int64_t>(i)));
    d.items.push_back(to_doc(e.get(), depth + 1));
  }
  return d;
}

// Goes through a temporary map, which can be released as soon as the document is built since the
// document shares nothing with it. The depth is passed on unchanged: node and map count as one
// level.
Doc sumnode_to_doc(const SumNode* n, int depth) {
  if (n == nullptr) return Doc{};
  KivMap* m = kiv_sumnode_materialize(n);
  if (m == nullptr) return Doc{};
  Doc d = map_to_doc(m, depth);
  kiv_map_release(m);
  return d;
}

// The outermost value has depth 0 and each container adds one, so a value at depth 1000 is still
// converted and one at 1001 becomes null. A null pointer, such as a failed map lookup, also gives
// null.
Doc to_doc(const TaggedVal* v, int depth) {
  if (v == nullptr || depth > kMaxValueDepth) return Doc{};
  switch (v->tag) {
    case KIV_TAG_BOOLEAN: return Doc::make_bool(v->payload != 0);
    // Only the low 32 bits count, and they are read as signed: 0xFFFFFFFB gives -5 whatever the
    // upper half holds.
    case KIV_TAG_INT32: return Doc::make_int(static_cast<std::int32_t>(static_cast<std::uint32_t>(v->payload)));
    case KIV_TAG_INT64: return Doc::make_int(static_cast<std::int64_t>(v->payload));
    case KIV_TAG_UINT64: return Doc::make_uint(v->payload);
    case KIV_TAG_FLOAT32: return float_doc(static_cast<double>(payload_as_f32(v->payload)));
    case KIV_TAG_FLOAT64: return float_doc(payload_as_f64(v->payload));
    case KIV_TAG_STRING: return Doc::make_string(string_view_of(payload_ptr<const KivString>(v)));
    case KIV_TAG_ARRAY: return array_to_doc(payload_ptr<const ArrayHeader>(v), depth);
    case KIV_TAG_MAP: return map_to_doc(payload_ptr<const KivMap>(v), depth);
    case KIV_TAG_SUMNODE: return sumnode_to_doc(payload_ptr<const SumNode>(v), depth);
    case KIV_TAG_RECORD: return record_to_doc(payload_ptr<const SealedRecord>(v), depth);
    default: return Doc{};
  }
}

}  // namespace

// Recurses through `json_array_to_tagged_array` and `json_object_to_sealed` without a depth check,
// so it relies on the document's nesting being bounded, as `read_json` does with `kMaxReadDepth`.
TaggedVal json_to_slot(const Doc& d) {
  switch (d.kind) {
    case Kind::Null: return slot(KIV_TAG_NULL, 0);
    case Kind::Boolean: return slot(KIV_TAG_BOOLEAN, d.boolean ? 1 : 0);
    case Kind::Unsigned: return integer_slot(false, d.uint, 0);
    // A Signed node that is not negative takes the unsigned branch, so 7 gets the same tag
    // whichever kind holds it.
    case Kind::Signed: return integer_slot(d.sint < 0, static_cast<std::uint64_t>(d.sint), d.sint);
    case Kind::Double: return slot(KIV_TAG_FLOAT64, f64_as_payload(d.num));
    case Kind::String: return slot(KIV_TAG_STRING, ptr_payload(make_string(d.text)));
    case Kind::Array: return slot(KIV_TAG_ARRAY, ptr_payload(json_array_to_tagged_array(d)));
    case Kind::Object: return slot(KIV_TAG_RECORD, ptr_payload(json_object_to_sealed(d)));
  }
  return slot(KIV_TAG_NULL, 0);
}

ArrayHeader* json_array_to_tagged_array(const Doc& array) {
  ArrayHeader* a = kiv_array_alloc(array.items.size());
  // Null elements are pushed as null slots, so positions and length match the document.
  for (const Doc& item : array.items) {
    TaggedVal s = json_to_slot(item);
    kiv_array_push_tagged(a, &s);
  }
  return a;
}

TaggedVal* json_to_tagged(const Doc& d) {
  // Null has no box here, while inside arrays and records it goes through `json_to_slot` as a
  // slot.
  if (d.kind == Kind::Null) return nullptr;
  TaggedVal s = json_to_slot(d);
  return alloc_tagged(s.tag, s.payload);
}

Doc tagged_to_json(const TaggedVal* v) { return to_doc(v, 0); }

}  // namespace kiv::rt::json
