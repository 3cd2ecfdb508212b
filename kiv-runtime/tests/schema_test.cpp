/*
 * Checks how kiv_from_json and kiv_matches_schema judge tagged values against schema bytes laid
 * out by hand. Schema writes the nodes, str, array and map build the values, and decode runs both
 * entry points on the pair, insists that they agree and reduces the result to a Verdict. A table
 * covers single nodes; the later tests cover nested paths, shared and self-referring nodes,
 * payload sharing and sealed records. Nodes refer to each other by byte offset, so changing the
 * size of one node shifts the offset of every node after it.
 */
#include "kiv/runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "rt/map.hpp"
#include "rt/peers.hpp"
#include "rt/process_lifetime.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

namespace {

using kiv::rt::OwnedVal;
using kiv::rt::payload_ptr;
using kiv::rt::ptr_payload;

// Schema bytes with nodes placed by hand; offsets are absolute.
struct Schema {
  std::vector<uint8_t> bytes;
  // The offset the next node will get, which lets a test assert a hand-computed offset just before
  // writing the node there.
  uint32_t at() const { return uint32_t(bytes.size()); }
  Schema& op(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  // Low byte first whatever the host's byte order, so 0x0102 is stored as 02 01.
  Schema& u16(uint16_t v) {
    bytes.push_back(uint8_t(v));
    bytes.push_back(uint8_t(v >> 8));
    return *this;
  }
  Schema& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  // Writes a 16-bit byte count and then the bytes, with no terminator. The count has to fit 16
  // bits, so a name may have at most 65535 bytes.
  Schema& name(std::string_view s) {
    u16(uint16_t(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
};

Schema of(std::initializer_list<uint8_t> b) { return Schema{std::vector<uint8_t>(b)}; }

// {name: String (required), age: Int32 (optional)} exactly as the compiler lays it out.
const Schema kPerson =
    of({8, 2, 0, 0, 0, 4, 0, 'n', 'a', 'm', 'e', 0, 26, 0, 0, 0, 3, 0, 'a', 'g', 'e', 1, 27, 0, 0, 0, 3, 4, 4, 1});

TaggedVal* str(std::string_view s) { return kiv_box_str(kiv::rt::make_string(s)); }

// Consumes the boxes in items. A null pointer becomes a default-initialised slot, which lets a
// test write nullptr for a null element.
TaggedVal* array(std::vector<TaggedVal*> items) {
  ArrayHeader* a = kiv::rt::tagged_array_new(items.size());
  for (TaggedVal* v : items) {
    kiv::rt::tagged_array_push(a, v ? *v : TaggedVal{});
    // Frees just the box, where map() below releases the whole value: here the payload goes on
    // living in the array slot.
    kiv_tagged_free_box(v);
  }
  return kiv_box_array(a);
}

// Consumes the boxes in entries, like array(), and again turns a null pointer into a
// default-initialised slot. The key string is temporary and is dropped at the end of each round.
TaggedVal* map(std::vector<std::pair<std::string, TaggedVal*>> entries) {
  KivMap* m = kiv_map_alloc(0, 0);
  for (auto& [k, v] : entries) {
    TaggedVal slot = v ? *v : TaggedVal{};
    kiv::rt::OwnedString key(k);
    kiv_map_set(m, key.get(), &slot);
    kiv_tagged_release(v);
  }
  return kiv_box_map(m);
}

// On success both strings are empty, so a table row can state "fits" with an empty message.
struct Verdict {
  bool ok;
  std::string message, path;
};

// Runs the decoding and the yes/no entry point on the same input and expects the same answer from
// both, so every caller tests the two together. The value is only borrowed; the result belongs to
// r.
Verdict decode(const TaggedVal* value, const Schema& s) {
  OwnedVal r(kiv_from_json(value, s.bytes.data()));
  bool matches = kiv_matches_schema(value, s.bytes.data());
  // A null result or one that isn't a map counts as success. The tag is tested before
  // is_error_value because a successful decode may itself return an ordinary map.
  if (r.get() && r.get()->tag == KIV_TAG_MAP && kiv::rt::is_error_value(r.get())) {
    EXPECT_FALSE(matches);
    auto text = [&](const char* key) {
      const TaggedVal* v =
          kiv_map_get_bytes(payload_ptr<KivMap>(r.get()), reinterpret_cast<const uint8_t*>(key), std::strlen(key));
      // Copies the text out, since r releases the error map when decode returns.
      return std::string(kiv::rt::string_view_of(payload_ptr<KivString>(v)));
    };
    return {false, text("message"), text("path")};
  }
  EXPECT_TRUE(matches);
  return {true, "", ""};
}

TEST(Schema, VerdictsAndFailingPaths) {
  struct Case {
    const char* what;
    Schema schema;
    // A factory rather than a finished value, so each value is built only when its row runs and is
    // owned by that round of the loop.
    std::function<TaggedVal*()> value;
    std::string message;  // empty: fits
    std::string path;
  };
  // An integer node is {4, width in bytes, signed}: {4, 1, 1} takes -128 to 127 and {4, 8, 0}
  // takes 2^63. Whole floats such as 3.0 pass, 3.5 and NaN are non-integral, and 1e30 is out of
  // range. Composite nodes hold a 32-bit count and then 32-bit offsets: in {7, 2,0,0,0, 13,0,0,0,
  // 14,0,0,0, 3, 5} the count is at 1, the offsets at 5 and 9, and the String and number nodes at
  // 13 and 14.
  const std::vector<Case> cases = {
      {"i8 127", of({4, 1, 1}), [] { return kiv_box_int32(127); }, "", ""},
      {"i8 128", of({4, 1, 1}), [] { return kiv_box_int32(128); }, "integer at $ is out of range for the target type",
       "$"},
      {"i8 -128", of({4, 1, 1}), [] { return kiv_box_int32(-128); }, "", ""},
      {"i8 3.0", of({4, 1, 1}), [] { return kiv_box_float64(3.0); }, "", ""},
      {"i8 3.5", of({4, 1, 1}), [] { return kiv_box_float64(3.5); },
       "expected an integer at $, got a non-integral number", "$"},
      {"i8 nan", of({4, 1, 1}), [] { return kiv_box_float64(NAN); },
       "expected an integer at $, got a non-integral number", "$"},
      {"i8 string", of({4, 1, 1}), [] { return str("1"); }, "expected an integer at $", "$"},
      {"i8 null", of({4, 1, 1}), []() -> TaggedVal* { return nullptr; }, "expected an integer at $", "$"},
      {"i64 min", of({4, 8, 1}), [] { return kiv_box_int64(INT64_MIN); }, "", ""},
      {"i64 max", of({4, 8, 1}), [] { return kiv_box_int64(INT64_MAX); }, "", ""},
      {"i64 2^63 unsigned", of({4, 8, 1}), [] { return kiv_box_uint64(uint64_t(1) << 63); },
       "integer at $ is out of range for the target type", "$"},
      {"u64 2^63", of({4, 8, 0}), [] { return kiv_box_uint64(uint64_t(1) << 63); }, "", ""},
      {"u64 -1", of({4, 8, 0}), [] { return kiv_box_int32(-1); }, "integer at $ is out of range for the target type",
       "$"},
      {"u64 1e30", of({4, 8, 0}), [] { return kiv_box_float64(1e30); },
       "integer at $ is out of range for the target type", "$"},
      {"u16 65535", of({4, 2, 0}), [] { return kiv_box_int64(65535); }, "", ""},
      {"u16 65536", of({4, 2, 0}), [] { return kiv_box_int64(65536); },
       "integer at $ is out of range for the target type", "$"},
      {"null ptr", of({1}), []() -> TaggedVal* { return nullptr; }, "", ""},
      {"null box", of({1}), [] { return kiv::rt::alloc_tagged(KIV_TAG_NULL, 0); }, "", ""},
      {"null vs 0", of({1}), [] { return kiv_box_int32(0); }, "expected Null at $", "$"},
      {"bool vs null", of({2}), []() -> TaggedVal* { return nullptr; }, "expected Boolean at $", "$"},
      {"string vs bool", of({3}), [] { return kiv_box_bool(true); }, "expected String at $", "$"},
      {"number u64", of({5}), [] { return kiv_box_uint64(3); }, "", ""},
      {"number vs string", of({5}), [] { return str("3"); }, "expected a number at $", "$"},
      {"any null", of({0}), []() -> TaggedVal* { return nullptr; }, "", ""},
      {"opcode 200", of({200}), [] { return str("x"); }, "", ""},
      {"strings empty", of({6, 5, 0, 0, 0, 3}), [] { return array({}); }, "", ""},
      {"strings [a, 1]", of({6, 5, 0, 0, 0, 3}),
       [] {
         // Element 0 fits and element 1 doesn't, so the path names the index of the failing
         // element.
         return array({str("a"), kiv_box_int32(1)});
       },
       "expected String at $[1]", "$[1]"},
      {"array vs map", of({6, 5, 0, 0, 0, 3}), [] { return map({}); }, "expected an array at $", "$"},
      {"pair of 3", of({7, 2, 0, 0, 0, 13, 0, 0, 0, 13, 0, 0, 0, 0}),
       [] {
         // Both offsets point at the same node 13, which accepts null, so the elements would pass
         // and the length alone causes the failure.
         return array({nullptr, nullptr, nullptr});
       },
       "expected an array of length 2 at $, got length 3", "$"},
      {"pair [s, 1]", of({7, 2, 0, 0, 0, 13, 0, 0, 0, 14, 0, 0, 0, 3, 5}),
       [] {
         return array({str("s"), kiv_box_int32(1)});
       },
       "", ""},
      {"pair [1, s]", of({7, 2, 0, 0, 0, 13, 0, 0, 0, 14, 0, 0, 0, 3, 5}),
       [] {
         // Both elements are wrong here, and the error reports the first one.
         return array({kiv_box_int32(1), str("s")});
       },
       "expected String at $[0]", "$[0]"},
      {"tuple vs string", of({7, 0, 0, 0, 0}), [] { return str("x"); }, "expected a fixed-length array at $", "$"},
      {"person", kPerson,
       [] {
         // In kPerson the fields start at 5 and 16 and their nodes at 26 (String) and 27 (Int32);
         // the byte after each name is 0 for required and 1 for optional. The key "extra" is not
         // in the schema and is ignored.
         return map({{"name", str("Ada")}, {"age", kiv_box_int32(36)}, {"extra", nullptr}});
       },
       "", ""},
      {"person no age", kPerson,
       [] {
         return map({{"name", str("Ada")}});
       },
       "", ""},
      {"person null name", kPerson,
       [] {
         // A required field that is present but null counts as missing. The path is that of the
         // object, $, and not $.name.
         return map({{"name", nullptr}});
       },
       "missing required field \"name\" at $", "$"},
      {"person bad age", kPerson,
       [] {
         // Optional means the field may be absent; when it has a value, that value is still
         // checked.
         return map({{"name", str("Ada")}, {"age", str("x")}});
       },
       "expected an integer at $.age", "$.age"},
      {"person vs array", kPerson, [] { return array({}); }, "expected an object at $", "$"},
      {"string|number vs bool", of({9, 2, 0, 0, 0, 13, 0, 0, 0, 14, 0, 0, 0, 3, 5}), [] { return kiv_box_bool(true); },
       "value at $ matched none of the expected variants", "$"},
      {"string|number vs 2", of({9, 2, 0, 0, 0, 13, 0, 0, 0, 14, 0, 0, 0, 3, 5}), [] { return kiv_box_int32(2); }, "",
       ""},
      {"empty union", of({9, 0, 0, 0, 0}), []() -> TaggedVal* { return nullptr; },
       "value at $ matched none of the expected variants", "$"},
      {"literal ok", of({10, 2, 0, 'o', 'k'}), [] { return str("ok"); }, "", ""},
      {"literal other", of({10, 2, 0, 'o', 'k'}), [] { return str("no"); }, "expected \"ok\" at $, got \"no\"", "$"},
      {"literal null", of({10, 2, 0, 'o', 'k'}), []() -> TaggedVal* { return nullptr; }, "expected \"ok\" at $", "$"},
  };
  for (const auto& c : cases) {
    // Takes ownership of the fresh value, which may be null.
    OwnedVal v(c.value());
    Verdict got = decode(v.get(), c.schema);
    EXPECT_EQ(got.ok, c.message.empty()) << c.what;
    EXPECT_EQ(got.message, c.message) << c.what;
    EXPECT_EQ(got.path, c.path) << c.what;
  }
}

// {items: [Int32]} where the array's element 2 is not an integer; and a union
// failing inside an array keeps the union's own path.
TEST(Schema, NestedPathsAndSharedNodes) {
  // The path collects one step per level, a field and then an index, giving $.items[2] after
  // elements 0 and 1 have passed.
  Schema s;
  s.op(8).u32(1).name("items").op(0).u32(17);  // object at 0..16
  s.op(6).u32(22);                             // array at 17, of the node at 22
  s.op(4).op(4).op(1);                         // Int32
  OwnedVal v(map({{"items", array({kiv_box_int32(1), kiv_box_int32(2), str("3")})}}));
  Verdict got = decode(v.get(), s);
  EXPECT_EQ(got.message, "expected an integer at $.items[2]");
  EXPECT_EQ(got.path, "$.items[2]");

  // A map holding a map: the inner lookups must not clobber the outer field.
  Schema deep;
  // Both "x" and "b" refer to the String node at 34. An object field costs 2 bytes of length, the
  // name, 1 flag byte and 4 offset bytes, so the two one-letter fields take 5 + 8 + 8 = 21 bytes
  // with the header.
  deep.op(8).u32(2).name("a").op(0).u32(21).name("b").op(0).u32(34);  // 0..20
  deep.op(8).u32(1).name("x").op(0).u32(34);                          // 21..33
  deep.op(3);                                                         // 34, shared
  OwnedVal ok(map({{"a", map({{"x", str("1")}})}, {"b", str("2")}}));
  EXPECT_TRUE(decode(ok.get(), deep).ok);
  // The inner map passes first, so the expected $.b also shows that the step into "a" is gone from
  // the path by the time "b" fails.
  OwnedVal bad(map({{"a", map({{"x", str("1")}})}, {"b", kiv_box_int32(2)}}));
  EXPECT_EQ(decode(bad.get(), deep).path, "$.b");

  // {f: {k1..k9?: Int32, z: Int32} | {}}: the first variant makes ten
  // lookups in the inner map before failing, more than the scratch ring
  // holds, and the second variant must still see f's own value.
  Schema ring;
  // The object takes 1 + 4 + 8 = 13 bytes, which puts the union at 13.
  ring.op(8).u32(1).name("f").op(0).u32(13);
  ASSERT_EQ(ring.at(), 13u);
  ring.op(9).u32(2).u32(26).u32(120);
  ASSERT_EQ(ring.at(), 26u);
  ring.op(8).u32(10);
  // Each of these fields takes 2 + 2 + 1 + 4 = 9 bytes, so nine of them run from 31 to 112; "z"
  // adds 8 and ends at 120. The assertion below stops the test if this layout drifts from the
  // offsets written above.
  for (int i = 1; i <= 9; ++i) ring.name("k" + std::to_string(i)).op(1).u32(125);
  ring.name("z").op(0).u32(125);
  ASSERT_EQ(ring.at(), 120u);
  // An object node without fields accepts any map, so this variant succeeds if it is given the
  // inner map.
  ring.op(8).u32(0);
  ring.op(4).op(4).op(1);
  std::vector<std::pair<std::string, TaggedVal*>> inner;
  // Leaves out "z", the required tenth field, so the first variant fails only at its last lookup.
  for (int i = 1; i <= 9; ++i) inner.push_back({"k" + std::to_string(i), kiv_box_int32(i)});
  OwnedVal nested(map({{"f", map(inner)}}));
  EXPECT_TRUE(decode(nested.get(), ring).ok);
}

TEST(Schema, CyclesAndDeepValuesEndInAnError) {
  // The offset 0 leads back to the union itself, so following it never consumes any of the value
  // and only a depth limit can end it.
  Schema self = of({9, 1, 0, 0, 0, 0, 0, 0, 0});  // a union whose only variant is itself
  OwnedVal v(kiv_box_int32(1));
  Verdict got = decode(v.get(), self);
  EXPECT_FALSE(got.ok);

  Schema nested = of({6, 0, 0, 0, 0});  // arrays of arrays of ...
  // The innermost array is empty, so every level fits the schema and nesting depth is the only
  // possible reason to fail.
  TaggedVal* deep = array({});
  for (int i = 0; i < 5000; ++i) deep = array({deep});
  OwnedVal owned(deep);
  got = decode(owned.get(), nested);
  EXPECT_FALSE(got.ok);
  // A prefix test: rfind from position 0 matches only at the start. The full path depends on where
  // the limit lies, which this test leaves open.
  EXPECT_EQ(got.message.rfind("schema nesting too deep at $[0][0]", 0), 0u);
}

TEST(Schema, SuccessSharesThePayload) {
  OwnedVal s(str("x"));
  Schema any = of({0});
  // Calls the entry point directly, because decode would release the result before its pointers
  // could be compared.
  TaggedVal* r = kiv_from_json(s.get(), any.bytes.data());
  ASSERT_NE(r, nullptr);
  // The result is a second box around the same payload, so the two boxes are released separately.
  EXPECT_NE(r, s.get());
  EXPECT_EQ(r->payload, s.get()->payload);
  kiv_tagged_release(r);
  TaggedVal* small = kiv_box_int32(7);
  // Here the input pointer itself comes back. The temporary schema lives until the end of the full
  // expression, long enough for the call to read its bytes.
  EXPECT_EQ(kiv_from_json(small, of({4, 4, 1}).bytes.data()), small);
  EXPECT_EQ(kiv_from_json(nullptr, of({1}).bytes.data()), nullptr);
  EXPECT_TRUE(kiv_matches_schema(nullptr, any.bytes.data()));
}

}  // namespace

namespace {

// A sealed record {name: String, age: Int32} as compiled code lays it out.
struct PersonRecord {
  // Descriptor layout: the field count at 0, then 24-byte entries at 8 and 32. The record refers
  // to this array inside the same object, so a PersonRecord must not be copied or moved once
  // built.
  alignas(8) uint8_t desc[8 + 24 + 24] = {};
  HeapDesc* heap = nullptr;
  // 24 header bytes, the name pointer at 24 and the age at 32, rounded up to 40.
  alignas(8) uint8_t bytes[40] = {};

  // Writes the offset at 0, the tag at 4, the name length at 16 and the name at 18. That leaves 6
  // bytes for the name in a 24-byte entry.
  static void put_entry(uint8_t* at, uint32_t offset, uint32_t tag, std::string_view name) {
    std::memcpy(at, &offset, 4);
    std::memcpy(at + 4, &tag, 4);
    uint16_t len = uint16_t(name.size());
    std::memcpy(at + 16, &len, 2);
    std::memcpy(at + 18, name.data(), name.size());
  }

  PersonRecord(KivString* name, int32_t age) {
    uint32_t n = 2;
    std::memcpy(desc, &n, 4);
    put_entry(desc + 8, 24, KIV_FIELD_STRING, "name");
    put_entry(desc + 32, 32, KIV_FIELD_INT32, "age");
    auto* r = reinterpret_cast<SealedRecord*>(bytes);
    // The storage is a member and not a heap block, so the count is immortal to keep a release of
    // the box from freeing it.
    r->count = KIV_IMMORTAL_COUNT;
    r->size = sizeof bytes;
    r->heap_desc = nullptr;
    r->named_desc = reinterpret_cast<const NamedDesc*>(desc);
    std::memcpy(bytes + 24, &name, 8);
    std::memcpy(bytes + 32, &age, 4);
  }

  TaggedVal* box() { return kiv_box_record(reinterpret_cast<SealedRecord*>(bytes)); }
};

TEST(Schema, RecordsAreCheckedByFieldName) {
  // The record stores the bare pointer without taking a reference, so the string is made immortal.
  KivString* name = kiv::rt::make_immortal_string("Ada");
  kiv::rt::hold_for_process(name);
  PersonRecord ada(name, 36);
  PersonRecord nameless(nullptr, 1);
  // Declared after the records, so the boxes are destroyed before the storage they point into.
  OwnedVal a(ada.box()), b(nameless.box());
  EXPECT_TRUE(decode(a.get(), kPerson).ok);
  // A null string pointer in a record counts as a missing field, just as a null map entry does.
  Verdict got = decode(b.get(), kPerson);
  EXPECT_EQ(got.message, "missing required field \"name\" at $");
  Schema wants_string_age;
  // The header takes 5 bytes and the "age" field 10, so the String node sits at 15.
  wants_string_age.op(8).u32(1).name("age").op(0).u32(15).op(3);
  got = decode(a.get(), wants_string_age);
  EXPECT_EQ(got.message, "expected String at $.age");
  EXPECT_EQ(got.path, "$.age");
  Schema wants_height;
  wants_height.op(8).u32(1).name("height").op(0).u32(18).op(5);
  EXPECT_EQ(decode(a.get(), wants_height).message, "missing required field \"height\" at $");
  // A box made from a null record is rejected as a whole, before any field is reported missing.
  OwnedVal null_record(kiv_box_record(nullptr));
  EXPECT_EQ(decode(null_record.get(), kPerson).message, "expected an object at $");
}

}  // namespace
