/*
 * Exercises arrays of sealed records in their two layouts, inline elements and record pointers,
 * together with dynamic pushes into flat and tagged arrays and field queries on single records.
 * All records share the descriptor from x_desc, and x_record and x_map hand out values with one
 * reference that the test must release. The tests read reference counts directly to tell sharing
 * from copying, and compare contents through shown.
 */
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "data_test_support.hpp"
#include "rt/alloc.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

// Records of one Int64 field "x" at offset 24 (so inline elements are 8 bytes).
const NamedDesc* x_desc() {
  // Static because records and arrays keep a pointer to it after the call. The field count is at 0
  // and the single entry starts at 8, with its offset, tag, name length and name at 0, 4, 16 and
  // 18 within the entry.
  alignas(8) static uint8_t bytes[32] = {};
  // The initialiser of a local static runs once, so the bytes are filled on the first call and
  // stay unchanged afterwards.
  static bool built = [] {
    uint32_t n = 1, offset = 24, tag = KIV_FIELD_INT64;
    uint16_t len = 1;
    std::memcpy(bytes, &n, 4);
    std::memcpy(bytes + 8, &offset, 4);
    std::memcpy(bytes + 12, &tag, 4);
    std::memcpy(bytes + 8 + 16, &len, 2);
    bytes[8 + 18] = 'x';
    return true;
  }();
  (void)built;
  return reinterpret_cast<const NamedDesc*>(bytes);
}

// The caller owns the one reference and gives it up with kiv_sealed_release_self. The block is 24
// header bytes plus the 8-byte field, and fields not set here stay zero.
SealedRecord* x_record(int64_t x) {
  auto* r = static_cast<SealedRecord*>(mem_alloc_zeroed(32));
  r->count = 1;
  r->size = 32;
  r->named_desc = x_desc();
  std::memcpy(reinterpret_cast<uint8_t*>(r) + 24, &x, 8);
  return r;
}

int64_t x_of(const TaggedVal* record_box) {
  OwnedString name("x");
  OwnedVal field(kiv_union_get_field(record_box, name.get()));
  // -999 marks a missing field, so tests should not use it as a value of x.
  return field.get() == nullptr ? -999 : int64_t(field.get()->payload);
}

// The map counterpart of x_record, with the same field as an Int64. The caller owns it and
// releases it with kiv_map_release.
KivMap* x_map(int64_t x) {
  KivMap* m = kiv_map_alloc(0, 0);
  OwnedString key("x");
  TaggedVal v{KIV_TAG_INT64, {}, uint64_t(x)};
  kiv_map_set(m, key.get(), &v);
  return m;
}

TEST(SealedArray, InlinePushGrowAndIndex) {
  // Asking for capacity 0 still gives room for 4 elements, so the fifth push below forces the
  // growth to 8.
  OwnedArray a(kiv_sealed_array_alloc(0, 8, nullptr, x_desc()));
  EXPECT_EQ(a->capacity, 4u);
  for (int64_t i = 0; i < 5; ++i) kiv_sealed_array_push(a.get(), reinterpret_cast<const uint8_t*>(&i));
  EXPECT_EQ(a->capacity, 8u);
  int64_t last, first;
  // Negative indexes count from the end, so -1 reads the element pushed last, 4. Index 5 equals
  // the length and faults.
  std::memcpy(&last, kiv_sealed_array_elem_ptr(a.get(), -1), 8);
  std::memcpy(&first, kiv_sealed_array_elem_ptr(a.get(), 0), 8);
  EXPECT_EQ(last, 4);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(fault_of([&] { kiv_sealed_array_elem_ptr(a.get(), 5); }),
            "Runtime error: array index 5 out of bounds (len 5)");
  OwnedVal box(kiv_array_get_tagged(a.get(), 3));
  EXPECT_EQ(box.get()->tag, KIV_TAG_RECORD);
  EXPECT_EQ(x_of(box.get()), 3);
  EXPECT_EQ(shown(a.get()), "[{\"x\":0},{\"x\":1},{\"x\":2},{\"x\":3},{\"x\":4}]");

  SealedRecord* r = x_record(42);
  kiv_sealed_array_set(a.get(), 1, r);
  // Index 9 is past the end and is ignored, without a fault and without growing the array: the
  // length of 6 below is the five pushes plus the next one.
  kiv_sealed_array_set(a.get(), 9, r);
  kiv_sealed_array_push_struct(a.get(), r);
  std::memcpy(&first, kiv_sealed_array_elem_ptr(a.get(), 1), 8);
  EXPECT_EQ(first, 42);
  EXPECT_EQ(a->length, 6u);
  // The 42 now lives in the elements themselves, so the array can still be shown after this record
  // is released.
  kiv_sealed_release_self(r);

  OwnedArray tagged(kiv_sealed_any_to_tagged(a.get()));
  EXPECT_EQ(tagged->elem_kind, KIV_ELEM_TAGGED);
  EXPECT_EQ(shown(tagged.get()), shown(a.get()));
}

TEST(SealedArray, PointerArraysShareRecords) {
  OwnedArray a(kiv_sealed_ptr_array_alloc(0, x_desc()));
  SealedRecord* r = x_record(7);
  kiv_sealed_ptr_array_push(a.get(), r);
  // One reference is the test's own and one is the array's; pushing a pointer shares the record.
  EXPECT_EQ(r->count, 2u);
  kiv_sealed_ptr_array_set(a.get(), 0, r);  // retain before release
  EXPECT_EQ(r->count, 2u);
  EXPECT_EQ(kiv_sealed_ptr_array_get_ptr(a.get(), 0), r);
  OwnedArray t(kiv_sealed_ptr_array_to_tagged(a.get()));
  // The converted array takes its own reference to the same record instead of copying it, and the
  // slice below adds a fourth until it is released.
  EXPECT_EQ(r->count, 3u);
  EXPECT_EQ(kiv_array_get(t.get(), 0)->tag, KIV_TAG_RECORD);

  ArrayHeader* sliced = kiv_array_slice_tagged(a.get(), 0, 1);
  EXPECT_EQ(r->count, 4u);
  kiv_array_release(sliced);
  EXPECT_EQ(r->count, 3u);
  // Drops the test's own reference; the two arrays keep the record alive.
  kiv_sealed_release_self(r);

  // A null element becomes a Null slot.
  static_cast<SealedRecord**>(a->data)[a->length++] = nullptr;
  OwnedArray t2(kiv_sealed_ptr_array_to_tagged(a.get()));
  EXPECT_EQ(kiv_array_get(t2.get(), 1)->tag, KIV_TAG_NULL);

  // One million is the largest accepted capacity; one more faults.
  OwnedArray big(kiv_sealed_ptr_array_alloc(1000000, x_desc()));
  EXPECT_EQ(big->capacity, 1000000u);
  EXPECT_NE(fault_of([] { kiv_sealed_ptr_array_alloc(1000001, x_desc()); }), "");
}

TEST(SealedArray, PushFaultsLeaveTheArrayUnchanged) {
  OwnedArray ptrs(kiv_sealed_ptr_array_alloc(0, x_desc()));
  OwnedArray inline_arr(kiv_sealed_array_alloc(0, 8, nullptr, x_desc()));
  OwnedString s("text");
  TaggedVal text{KIV_TAG_STRING, {}, ptr_payload(s.get())};
  // These carry a map or record tag with a zero payload. They differ from a null pointer, which
  // the dynamic push reports as a non-record value.
  TaggedVal null_map{KIV_TAG_MAP, {}, 0}, null_record{KIV_TAG_RECORD, {}, 0};
  // The raw push takes a pointer to the payload and the tag as separate arguments, so one zero
  // serves both raw rows.
  uint64_t zero = 0;
  struct Case {
    const char* what;
    std::function<void()> push;
    const char* message;
  } cases[] = {
      {"tagged push of a string", [&] { kiv_array_push_tagged(ptrs.get(), &text); },
       "Runtime error: cannot push a non-record value into a sealed-ptr record array"},
      {"tagged push of a null map", [&] { kiv_array_push_tagged(ptrs.get(), &null_map); },
       "Runtime error: cannot push null into a sealed-ptr record array"},
      {"raw push of a null map", [&] { kiv_array_push(inline_arr.get(), &zero, KIV_TAG_MAP); },
       "Runtime error: cannot push null into a sealed record array"},
      {"raw push of an int", [&] { kiv_array_push(inline_arr.get(), &zero, KIV_TAG_INT32); },
       "Runtime error: cannot push a non-record value into a sealed record array"},
      {"dynamic push of a string", [&] { kiv_push_dyn(inline_arr.get(), &text); },
       "Runtime error: cannot push a non-record value into a sealed record array"},
      {"dynamic push of null", [&] { kiv_push_dyn(ptrs.get(), nullptr); },
       "Runtime error: cannot push a non-record value into a sealed-ptr record array"},
      {"dynamic push of a null record", [&] { kiv_push_dyn(inline_arr.get(), &null_record); },
       "Runtime error: cannot push null record into sealed array"},
      {"dynamic push of a null record by pointer", [&] { kiv_push_dyn(ptrs.get(), &null_record); },
       "Runtime error: cannot push null record into sealed-ptr array"},
  };
  for (const auto& c : cases) EXPECT_EQ(fault_of(c.push), c.message) << c.what;
  // Checked once after all rows: a single push that added an element before faulting would show up
  // here.
  EXPECT_EQ(ptrs->length, 0u);
  EXPECT_EQ(inline_arr->length, 0u);
}

TEST(SealedArray, DynamicPushOfMapsAndRecords) {
  OwnedArray ptrs(kiv_sealed_ptr_array_alloc(0, x_desc()));
  OwnedArray inline_arr(kiv_sealed_array_alloc(0, 8, nullptr, x_desc()));
  KivMap* m = x_map(5);
  TaggedVal map_box{KIV_TAG_MAP, {}, ptr_payload(m)};
  SealedRecord* r = x_record(6);
  TaggedVal rec_box{KIV_TAG_RECORD, {}, ptr_payload(r)};
  // The same two pushes go into both layouts, and a map must end up looking like the record with
  // the same field.
  for (ArrayHeader* a : {ptrs.get(), inline_arr.get()}) {
    kiv_push_dyn(a, &map_box);
    kiv_push_dyn(a, &rec_box);
    EXPECT_EQ(shown(a), "[{\"x\":5},{\"x\":6}]");
  }
  EXPECT_EQ(m->count, 1u);
  // Still 1 while both arrays are alive, so the dynamic push copied the record even into the
  // pointer array. The typed push in PointerArraysShareRecords shares it instead.
  EXPECT_EQ(r->count, 1u);
  kiv_map_release(m);
  kiv_sealed_release_self(r);
}

TEST(SealedArray, DynamicPushConvertsIntoFlatArrays) {
  struct Case {
    const char* what;
    uint8_t kind;
    // The payload holds raw bits, so 1.5 as a Float32 is written 0x3FC00000. Integers narrow to
    // their low bits: 0x100000007 becomes 7 as UInt32, and 0x1FF becomes -1 as Int8. Not every
    // pair converts: UInt64 7 into Int32 and Int64 5 into Float64 both show zero.
    TaggedVal value;
    const char* expected;
  } cases[] = {
      {"Float64 2.9 into Int32", KIV_TAG_INT32, {KIV_TAG_FLOAT64, {}, f64_as_payload(2.9)}, "[2]"},
      {"Int64 5 into Float64", KIV_TAG_FLOAT64, {KIV_TAG_INT64, {}, 5}, "[0.0]"},
      {"Float32 into Float64", KIV_TAG_FLOAT64, {KIV_TAG_FLOAT32, {}, 0x3FC00000u}, "[1.5]"},
      {"UInt64 into UInt32", KIV_TAG_UINT32, {KIV_TAG_UINT64, {}, 0x100000007u}, "[7]"},
      {"UInt64 into Int32", KIV_TAG_INT32, {KIV_TAG_UINT64, {}, 7}, "[0]"},
      {"Int32 -1 into UInt64", KIV_TAG_UINT64, {KIV_TAG_INT32, {}, uint64_t(-1)}, "[18446744073709551615]"},
      {"-1.5 into UInt64", KIV_TAG_UINT64, {KIV_TAG_FLOAT64, {}, f64_as_payload(-1.5)}, "[0]"},
      {"Float64 into Float32", KIV_TAG_FLOAT32, {KIV_TAG_FLOAT64, {}, f64_as_payload(0.1)}, "[0.10000000149011612]"},
      {"Int64 into Int8", KIV_TAG_INT8, {KIV_TAG_INT64, {}, 0x1FF}, "[-1]"},
  };
  for (const auto& c : cases) {
    // C++ has no zero-length arrays, so this has one unused element and the count of 0 makes the
    // flat array empty.
    const int64_t none[] = {0};
    OwnedArray a(kiv_flat_array_from_i64_keys(none, 0, c.kind));
    kiv_push_dyn(a.get(), &c.value);
    EXPECT_EQ(shown(a.get()), c.expected) << c.what;
  }
  OwnedString s("5");
  TaggedVal text{KIV_TAG_STRING, {}, ptr_payload(s.get())};
  OwnedArray i64(kiv_flat_array_alloc_i64(0));
  // A string isn't parsed, not even "5": it adds a 0, and so does a null pointer.
  kiv_push_dyn(i64.get(), &text);
  kiv_push_dyn(i64.get(), nullptr);
  EXPECT_EQ(shown(i64.get()), "[0,0]");
  const int64_t keys[] = {1};
  OwnedArray bools(kiv_flat_array_from_i64_keys(keys, 1, KIV_TAG_BOOLEAN));
  TaggedVal one{KIV_TAG_INT32, {}, 1};
  kiv_push_dyn(bools.get(), &one);
  EXPECT_EQ(bools->length, 1u);

  OwnedArray tagged(kiv_array_alloc(0));
  kiv_push_dyn(tagged.get(), &text);
  // The tagged array holds its own reference next to that of s.
  EXPECT_EQ(s.get()->count, 2u);
  OwnedArray same(kiv_sealed_any_to_tagged(tagged.get()));
  // An array that is already tagged comes back as the same pointer with one more reference, so
  // both owners may release it.
  EXPECT_EQ(same.get(), tagged.get());
  EXPECT_EQ(tagged->count, 2u);
}

TEST(RecordQueries, KeysAndFields) {
  SealedRecord* r = x_record(9);
  TaggedVal box{KIV_TAG_RECORD, {}, ptr_payload(r)};
  OwnedArray keys(kiv_tagged_keys(&box));
  EXPECT_EQ(shown(keys.get()), "[\"x\"]");
  EXPECT_EQ(x_of(&box), 9);
  OwnedString x("x"), y("y");
  EXPECT_TRUE(kiv_value_has_field(&box, x.get()));
  EXPECT_FALSE(kiv_value_has_field(&box, y.get()));
  EXPECT_FALSE(kiv_value_has_field(&box, nullptr));
  // A record has no dynamic length: the answer is 0 although it has one field.
  EXPECT_EQ(kiv_length_dyn(&box), 0u);
  KivMap* m = x_map(9);
  TaggedVal mbox{KIV_TAG_MAP, {}, ptr_payload(m)};
  // Equality goes by content, even between a record and a map.
  EXPECT_TRUE(kiv_tagged_eq(&box, &mbox));
  TaggedVal rbox2{KIV_TAG_RECORD, {}, ptr_payload(x_record(9))};
  // Two records with equal contents still get different keys.
  EXPECT_NE(take_text(kiv_value_key(&box)), take_text(kiv_value_key(&rbox2)));
  // This record was created inside the initialiser, so the payload is the only way to reach it.
  kiv_sealed_release_self(payload_ptr<SealedRecord>(&rbox2));
  kiv_map_release(m);
  kiv_sealed_release_self(r);
}

}  // namespace
