/*
 * Exercises the runtime's arrays through its exported functions: allocation, growth, indexing,
 * conversion on store, reference counts, equality, and the calls that build new arrays from old
 * ones. Elements are either tagged slots, which carry their own type, or a flat run of one
 * primitive kind, and most tests check which form comes out as well as the values. Contents are
 * compared as the text that shown gives, and faults as the message that fault_of catches. The
 * Owned wrappers drop their reference at scope end, so raw pointers appear mainly where a test
 * steers the counts itself.
 */
#include <cmath>
#include <limits>

#include "data_test_support.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

// Small requests are rounded up to four slots, so 0 and 3 both give 4, while 10 is taken as it is.
// Capacity is only room: the length stays 0 until something is pushed.
TEST(Array, AllocationCapacities) {
  struct Case {
    uint64_t n, capacity;
  } cases[] = {{0, 4}, {3, 4}, {10, 10}};
  for (const auto& c : cases) {
    OwnedArray a(kiv_array_alloc(c.n));
    EXPECT_EQ(a->capacity, c.capacity) << c.n;
    EXPECT_EQ(a->length, 0u);
    EXPECT_EQ(a->elem_kind, KIV_ELEM_TAGGED);
  }
  // The null-filled form does not share the minimum of four, since a request for 0 gives one slot.
  // Its slots count as elements at once, so 3 shows three nulls without a push.
  OwnedArray empty(kiv_array_alloc_null(0));
  EXPECT_EQ(empty->capacity, 1u);
  OwnedArray nulls(kiv_array_alloc_null(3));
  EXPECT_EQ(shown(nulls.get()), "[null,null,null]");
}

TEST(Array, GrowthDoubles) {
  OwnedArray a(kiv_array_alloc(0));
  for (int i = 0; i < 9; ++i) {
    uint64_t p = uint64_t(i);
    kiv_array_push(a.get(), &p, KIV_TAG_INT64);
    // Growth happens when a push finds the array full. The fifth element (i = 4) takes the
    // capacity from 4 to 8, and the ninth (i = 8) takes it from 8 to 16.
    uint64_t expected = i < 4 ? 4 : (i < 8 ? 8 : 16);
    EXPECT_EQ(a->capacity, expected) << "after element " << i + 1;
  }
  EXPECT_EQ(shown(a.get()), "[0,1,2,3,4,5,6,7,8]");
}

TEST(Array, IndexRuleAndBoundsFaults) {
  OwnedArray a(tagged_ints({10, 20, 30}));
  // A negative index has the length added once: -1 becomes 2 and reads 30, -3 becomes 0 and reads
  // 10.
  EXPECT_EQ(int32_t(kiv_array_get(a.get(), -1)->payload), 30);
  EXPECT_EQ(int32_t(kiv_array_get(a.get(), -3)->payload), 10);
  // The two getters word the fault differently for a negative index. For -4 the plain getter
  // reports the index as given, while the tagged one reports it after the length was added, -4 + 3
  // = -1. Both texts are pinned here, so a shared bounds check would have to keep the difference.
  struct Case {
    int64_t index;
    const char* get_message;
    const char* get_tagged_message;
  } cases[] = {
      {3, "Runtime error: array index 3 out of bounds (len 3)", "Runtime error: array index 3 out of bounds (len 3)"},
      {-4, "Runtime error: array index -4 out of bounds (len 3)",
       "Runtime error: array index -1 out of bounds (len 3)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fault_of([&] { kiv_array_get(a.get(), c.index); }), c.get_message);
    EXPECT_EQ(fault_of([&] { kiv_array_get_tagged(a.get(), c.index); }), c.get_tagged_message);
  }
  // A null array reads as null before any bounds check, so index 5 raises no fault.
  EXPECT_EQ(kiv_array_get_tagged(nullptr, 5), nullptr);
  // Out of range set is silently nothing.
  TaggedVal v{KIV_TAG_INT32, {}, 7};
  kiv_array_set(a.get(), 3, &v);
  EXPECT_EQ(shown(a.get()), "[10,20,30]");
}

TEST(Array, ReadsUseCachesOnlyForFlatElements) {
  // The Int32 cache starts at -128, so the box of a value v sits at index v + 128. 65535 is still
  // inside, while 65536 and -129 lie just outside at either end and must come back as fresh boxes
  // that the caller releases.
  OwnedArray i32(i32_array({65535, 65536, -129}));
  TaggedVal* cached = kiv_array_get_tagged(i32.get(), 0);
  EXPECT_EQ(cached, &INT32_CACHE[65535 + 128]);
  for (int64_t i : {1, 2}) {
    OwnedVal fresh(kiv_array_get_tagged(i32.get(), i));
    EXPECT_FALSE(is_cache_box(fresh.get()));
    EXPECT_EQ(fresh.get()->tag, KIV_TAG_INT32);
  }
  OwnedArray u32(kiv_flat_array_alloc_u32(1));
  kiv_flat_array_push_u32(u32.get(), 70000);
  OwnedVal big(kiv_array_get_tagged(u32.get(), 0));
  // A UInt32 element is boxed as Int64, because the upper half of its range does not fit a signed
  // 32-bit value.
  EXPECT_EQ(big.get()->tag, KIV_TAG_INT64);
  EXPECT_EQ(big.get()->payload, 70000u);

  const int64_t flags[] = {0, 1};
  OwnedArray bools(kiv_flat_array_from_i64_keys(flags, 2, KIV_TAG_BOOLEAN));
  EXPECT_EQ(kiv_array_get_tagged(bools.get(), 1), &BOOL_CACHE[1]);
  EXPECT_EQ(shown(bools.get()), "[false,true]");

  // The value 5 lies within the cached range, yet a read from a tagged array still allocates,
  // because the slot is copied into a new box. Callers therefore own the result whatever the value
  // is.
  OwnedArray tagged(tagged_ints({5}));
  OwnedVal slot_copy(kiv_array_get_tagged(tagged.get(), 0));
  EXPECT_FALSE(is_cache_box(slot_copy.get()));
}

TEST(Array, ReadingAStringSlotCountsIt) {
  OwnedArray a(kiv_array_alloc(1));
  push_string(a.get(), "hello");
  // This borrows the string straight from the slot without adding to its count, so the numbers
  // below show just the array's reference and the copy's.
  auto* s = payload_ptr<KivString>(kiv_array_get(a.get(), 0));
  {
    // Copying the slot into a box adds a reference to the string, giving 2, and the end of this
    // scope gives it back. Without that count, releasing the box would free a string the array
    // still points to.
    OwnedVal copy(kiv_array_get_tagged(a.get(), 0));
    EXPECT_EQ(s->count, 2u);
  }
  EXPECT_EQ(s->count, 1u);
}

TEST(Array, SetConvertsIntoFlatArrays) {
  // Stores into a flat array convert to its element kind. Floats lose their fraction (3.9 gives
  // 3), clamp to the Int32 range (-1e20 gives -2147483648), and NaN gives 0. Integers keep their
  // low bits, so 300 into UInt8 is 300 - 256 = 44. 1e10 into Int16 goes through both steps: it
  // clamps to 2147483647, whose low 16 bits are all ones, which reads as -1.
  struct Case {
    const char* what;
    uint8_t kind;
    TaggedVal value;
    const char* expected;
  } cases[] = {
      {"3.9 into Int32", KIV_TAG_INT32, {KIV_TAG_FLOAT64, {}, f64_as_payload(3.9)}, "[3]"},
      {"-1e20 into Int32", KIV_TAG_INT32, {KIV_TAG_FLOAT64, {}, f64_as_payload(-1e20)}, "[-2147483648]"},
      {"NaN into Int32", KIV_TAG_INT32, {KIV_TAG_FLOAT64, {}, f64_as_payload(std::nan(""))}, "[0]"},
      {"Int64 into Float64", KIV_TAG_FLOAT64, {KIV_TAG_INT64, {}, 5}, "[0.0]"},
      {"Int32 into Float64", KIV_TAG_FLOAT64, {KIV_TAG_INT32, {}, uint64_t(-2)}, "[-2.0]"},
      {"300 into UInt8", KIV_TAG_UINT8, {KIV_TAG_INT32, {}, 300}, "[44]"},
      {"1e10 into Int16", KIV_TAG_INT16, {KIV_TAG_FLOAT64, {}, f64_as_payload(1e10)}, "[-1]"},
      {"Int32 into Int64", KIV_TAG_INT64, {KIV_TAG_INT32, {}, uint64_t(int64_t(-3))}, "[-3]"},
  };
  for (const auto& c : cases) {
    // The slot starts as 1, a result that no integer case expects, so a store that did nothing
    // would be noticed.
    const int64_t key[] = {1};
    OwnedArray a(kiv_flat_array_from_i64_keys(key, 1, c.kind));
    kiv_array_set(a.get(), 0, &c.value);
    EXPECT_EQ(shown(a.get()), c.expected) << c.what;
  }
  OwnedString s("x");
  TaggedVal text{KIV_TAG_STRING, {}, ptr_payload(s.get())};
  OwnedArray i32(i32_array({9}));
  // A string has no numeric conversion here and stores 0 over the 9. The count must stay 1, since
  // a flat slot keeps no pointer that could later give a reference back.
  kiv_array_set(i32.get(), 0, &text);
  EXPECT_EQ(shown(i32.get()), "[0]");
  EXPECT_EQ(s.get()->count, 1u);
}

TEST(Array, PushingTaggedValuesOntoFlatArraysConverts) {
  // Both push functions convert as a store does: 258 wraps to 258 - 256 = 2, and 7.9 is cut to 7.
  OwnedArray a(kiv_flat_array_alloc_u8(1));
  TaggedVal v{KIV_TAG_INT32, {}, 258};
  kiv_array_push_tagged(a.get(), &v);
  uint64_t p = f64_as_payload(7.9);
  kiv_array_push(a.get(), &p, KIV_TAG_FLOAT64);
  EXPECT_EQ(a->length, 2u);
  EXPECT_EQ(shown(a.get()), "[2,7]");
}

TEST(Array, ReleaseCountsAndImmortality) {
  ArrayHeader* a = kiv_array_alloc(2);
  push_string(a, "one");
  push_string(a, "two");
  // Setting the count by hand stands for a second owner. The first release then only lowers it to
  // 1, which is why the header may still be read on the next line; after the second release it may
  // not.
  a->count = 2;
  kiv_array_release(a);
  EXPECT_EQ(a->count, 1u);
  kiv_array_release(a);  // frees both strings (checked by the sanitizer build)

  ArrayHeader* immortal = kiv_array_alloc(0);
  // Release leaves an immortal count untouched, so such an array is never freed that way and the
  // test has to call kiv_array_free itself.
  immortal->count = KIV_IMMORTAL_COUNT;
  kiv_array_release(immortal);
  EXPECT_EQ(immortal->count, KIV_IMMORTAL_COUNT);
  kiv_array_free(immortal);
  kiv_array_release(nullptr);
}

TEST(Array, StructuralEquality) {
  // Equality goes by length and element values, not by storage, so a flat and a tagged array
  // holding 1 and 2 are equal. Null equals null but differs from an empty array.
  OwnedArray flat(i32_array({1, 2}));
  OwnedArray tagged(tagged_ints({1, 2}));
  OwnedArray other(tagged_ints({1, 3}));
  OwnedArray longer(tagged_ints({1, 2, 3}));
  OwnedArray empty(kiv_array_alloc(0));
  EXPECT_TRUE(kiv_array_eq(flat.get(), flat.get()));
  EXPECT_TRUE(kiv_array_eq(nullptr, nullptr));
  EXPECT_FALSE(kiv_array_eq(nullptr, empty.get()));
  EXPECT_TRUE(kiv_array_eq(flat.get(), tagged.get()));
  EXPECT_FALSE(kiv_array_eq(tagged.get(), other.get()));
  EXPECT_FALSE(kiv_array_eq(tagged.get(), longer.get()));
}

// Builds a chain of depth + 1 arrays, each holding the next as its single element, with an empty
// one innermost. A push hands over the child's only reference, so releasing the outer array frees
// the whole chain.
ArrayHeader* nested_chain(int depth) {
  ArrayHeader* outer = kiv_array_alloc(1);
  ArrayHeader* cur = outer;
  for (int i = 0; i < depth; ++i) {
    ArrayHeader* next = kiv_array_alloc(1);
    uint64_t p = ptr_payload(next);
    kiv_array_push(cur, &p, KIV_TAG_ARRAY);
    cur = next;
  }
  return outer;
}

TEST(Array, DeepNestingIsReleasedAndComparedWithinBounds) {
  // Two separate chains are built so that equality cannot be settled by finding the same pointer
  // on both sides. At 200000 levels the comparison must stop with a fault instead of running out
  // of stack, while 100 levels must still compare normally. The releases at the end cover the same
  // depth, and they also show that the fault left both chains intact.
  ArrayHeader* a = nested_chain(200000);
  ArrayHeader* b = nested_chain(200000);
  EXPECT_EQ(fault_of([&] { kiv_array_eq(a, b); }), "Runtime error: values nested too deeply to compare");
  ArrayHeader* c = nested_chain(100);
  ArrayHeader* d = nested_chain(100);
  EXPECT_TRUE(kiv_array_eq(c, d));
  for (ArrayHeader* x : {a, b, c, d}) kiv_array_release(x);
}

TEST(Array, CloneFlatAndKeyArrays) {
  OwnedArray u16(kiv_flat_array_alloc_u16(8));
  for (uint16_t v : {1, 2, 3, 4, 65535}) kiv_flat_array_push_u16(u16.get(), v);
  OwnedArray copy(kiv_array_clone_flat(u16.get()));
  EXPECT_EQ(copy->length, 5u);
  // The clone keeps the source's capacity of 8, not just room for its 5 elements. The comparison
  // below covers 5 elements of 2 bytes, 10 bytes in all, and leaves out the unused slots.
  EXPECT_EQ(copy->capacity, 8u);
  EXPECT_EQ(std::memcmp(copy->data, u16->data, 10), 0);

  const int64_t keys[] = {300, -1};
  OwnedArray bytes(kiv_flat_array_from_i64_keys(keys, 2, KIV_TAG_UINT8));
  // Keys are narrowed to their low byte: 300 gives 44 and -1 gives 255. The capacity equals the
  // number of keys, without the minimum of four.
  EXPECT_EQ(static_cast<uint8_t*>(bytes->data)[0], 44);
  EXPECT_EQ(static_cast<uint8_t*>(bytes->data)[1], 255);
  EXPECT_EQ(bytes->capacity, 2u);
}

// ---- combination ----

std::string concat_shown(ArrayHeader* a, ArrayHeader* b, uint8_t* kind = nullptr) {
  // The boxes live on the stack and only borrow the arrays, so nothing is released for them. A
  // null array is passed as a null box. The kind is read out before the result is released on
  // return.
  TaggedVal ba{KIV_TAG_ARRAY, {}, ptr_payload(a)}, bb{KIV_TAG_ARRAY, {}, ptr_payload(b)};
  OwnedVal r(kiv_array_concat_dyn(a ? &ba : nullptr, b ? &bb : nullptr));
  if (kind) *kind = array_of_box(r.get())->elem_kind;
  return shown(r.get());
}

TEST(ArrayCombination, ConcatKeepsOneFlatKindElseTagged) {
  OwnedArray i12(i32_array({1, 2})), i3(i32_array({3})), i1(i32_array({1}));
  OwnedArray l2(kiv_flat_array_alloc_i64(1));
  kiv_flat_array_push_i64(l2.get(), 2);
  uint8_t kind = 0;
  EXPECT_EQ(concat_shown(i12.get(), i3.get(), &kind), "[1,2,3]");
  EXPECT_EQ(kind, KIV_TAG_INT32);
  // Int32 next to Int64 is not widened to a common flat kind; the result becomes tagged. A null
  // operand has the same effect below, even though it adds no elements.
  EXPECT_EQ(concat_shown(i1.get(), l2.get(), &kind), "[1,2]");
  EXPECT_EQ(kind, KIV_ELEM_TAGGED);
  EXPECT_EQ(concat_shown(i1.get(), nullptr, &kind), "[1]");
  EXPECT_EQ(kind, KIV_ELEM_TAGGED);
  EXPECT_EQ(concat_shown(nullptr, nullptr, &kind), "[]");
  // A box of another kind is no array; a bare header is accepted.
  TaggedVal number{KIV_TAG_INT32, {}, 5};
  OwnedVal r(kiv_array_concat_dyn(&number, reinterpret_cast<const TaggedVal*>(i3.get())));
  EXPECT_EQ(shown(r.get()), "[3]");
}

TEST(ArrayCombination, ConcatCountsCopiedPayloads) {
  OwnedArray bytes(kiv_flat_array_alloc_u8(1));
  kiv_flat_array_push_u8(bytes.get(), 200);
  OwnedArray strings(kiv_array_alloc(1));
  push_string(strings.get(), "s");
  EXPECT_EQ(concat_shown(bytes.get(), strings.get()), "[200,\"s\"]");
  TaggedVal ba{KIV_TAG_ARRAY, {}, ptr_payload(bytes.get())}, bs{KIV_TAG_ARRAY, {}, ptr_payload(strings.get())};
  // The result built inside concat_shown is already released, so the count of 2 comes from the
  // source array and this result alone.
  OwnedVal r(kiv_array_concat_dyn(&ba, &bs));
  EXPECT_EQ(payload_ptr<KivString>(kiv_array_get(strings.get(), 0))->count, 2u);
}

TEST(ArrayCombination, SliceClamps) {
  OwnedArray a(tagged_ints({10, 20, 30, 40, 50}));
  OwnedArray bytes(kiv_flat_array_alloc_u8(4));
  for (uint8_t b : {1, 2, 3}) kiv_flat_array_push_u8(bytes.get(), b);
  TaggedVal box{KIV_TAG_ARRAY, {}, ptr_payload(a.get())};
  // Bounds are clamped to 0 and the length, and a negative one does not count from the end: -2
  // becomes 0 and gives the whole array, and an end of -1 gives nothing. An end of 100 becomes 5,
  // and a start past the end is empty, not a fault.
  struct Case {
    int64_t start, end;
    const char* expected;
  } cases[] = {{1, 4, "[20,30,40]"}, {-2, 5, "[10,20,30,40,50]"}, {3, 1, "[]"}, {2, 100, "[30,40,50]"}, {1, -1, "[]"}};
  for (const auto& c : cases) {
    OwnedVal r(kiv_array_slice_dyn(&box, c.start, c.end));
    EXPECT_EQ(shown(r.get()), c.expected) << c.start << ".." << c.end;
  }
  TaggedVal bbox{KIV_TAG_ARRAY, {}, ptr_payload(bytes.get())};
  OwnedVal flat(kiv_array_slice_dyn(&bbox, 1, 3));
  EXPECT_EQ(array_of_box(flat.get())->elem_kind, KIV_TAG_UINT8);
  EXPECT_EQ(shown(flat.get()), "[2,3]");
  // Without an array there is no kind to keep, so the result is an empty tagged array with the
  // default four slots.
  OwnedVal none(kiv_array_slice_dyn(nullptr, 0, 3));
  EXPECT_EQ(array_of_box(none.get())->elem_kind, KIV_ELEM_TAGGED);
  EXPECT_EQ(array_of_box(none.get())->capacity, 4u);
}

TEST(ArrayCombination, AppendAndPrependKeepFlatKinds) {
  OwnedArray a(i32_array({2, 3}));
  TaggedVal box{KIV_TAG_ARRAY, {}, ptr_payload(a.get())};
  TaggedVal one{KIV_TAG_INT32, {}, 1};
  OwnedVal pre(kiv_array_prepend_dyn(&box, &one));
  EXPECT_EQ(array_of_box(pre.get())->elem_kind, KIV_TAG_INT32);
  EXPECT_EQ(shown(pre.get()), "[1,2,3]");
  // The result keeps the array's kind, so the new element is converted to it: 4.5 becomes 4 in an
  // Int32 array. The source must stay as it was, because both calls build a new array.
  TaggedVal half{KIV_TAG_FLOAT64, {}, f64_as_payload(4.5)};
  OwnedVal app(kiv_array_append_dyn(&box, &half));
  EXPECT_EQ(shown(app.get()), "[2,3,4]");
  EXPECT_EQ(shown(&box), "[2,3]");
  OwnedVal solo(kiv_array_append_dyn(nullptr, &one));
  EXPECT_EQ(array_of_box(solo.get())->elem_kind, KIV_ELEM_TAGGED);
  EXPECT_EQ(shown(solo.get()), "[1]");
}

TEST(ArrayCombination, UniqueKeepsFirstOccurrences) {
  OwnedArray ints(i32_array({3, 1, 3, 2, 1}));
  TaggedVal bi{KIV_TAG_ARRAY, {}, ptr_payload(ints.get())};
  OwnedVal ui(kiv_array_unique(&bi));
  EXPECT_EQ(array_of_box(ui.get())->elem_kind, KIV_TAG_INT32);
  EXPECT_EQ(shown(ui.get()), "[3,1,2]");

  // The tag is part of an element's identity. Int32 1, Int64 1 and the string "1" all stay, and
  // only the second Int32 1 is dropped.
  OwnedArray mixed(kiv_array_alloc(4));
  uint64_t one = 1;
  kiv_array_push(mixed.get(), &one, KIV_TAG_INT32);
  kiv_array_push(mixed.get(), &one, KIV_TAG_INT64);
  push_string(mixed.get(), "1");
  kiv_array_push(mixed.get(), &one, KIV_TAG_INT32);
  TaggedVal bm{KIV_TAG_ARRAY, {}, ptr_payload(mixed.get())};
  OwnedVal um(kiv_array_unique(&bm));
  EXPECT_EQ(shown(um.get()), "[1,1,\"1\"]");

  // Nested arrays are matched by content, so two separate arrays of 1 and 2 leave one element.
  OwnedArray nested(kiv_array_alloc(2));
  for (int i = 0; i < 2; ++i) {
    uint64_t p = ptr_payload(tagged_ints({1, 2}));
    kiv_array_push(nested.get(), &p, KIV_TAG_ARRAY);
  }
  TaggedVal bn{KIV_TAG_ARRAY, {}, ptr_payload(nested.get())};
  OwnedVal un(kiv_array_unique(&bn));
  EXPECT_EQ(array_of_box(un.get())->length, 1u);

  TaggedVal number{KIV_TAG_INT32, {}, 4};
  OwnedVal none(kiv_array_unique(&number));
  EXPECT_EQ(array_of_box(none.get())->length, 0u);
}

TEST(ArrayCombination, UniqueResultOutlivesSource) {
  ArrayHeader* src = kiv_array_alloc(2);
  push_string(src, "a");
  push_string(src, "a");
  TaggedVal box{KIV_TAG_ARRAY, {}, ptr_payload(src)};
  OwnedVal u(kiv_array_unique(&box));
  // The source goes first, so the result must hold its own reference to the string; a borrowed
  // pointer would dangle when it is shown.
  kiv_array_release(src);
  EXPECT_EQ(shown(u.get()), "[\"a\"]");
}

TEST(ArrayCombination, ConcatIntoMovesOrRetains) {
  OwnedArray dst(kiv_array_alloc(0));
  ArrayHeader* src = kiv_array_alloc(1);
  push_string(src, "moved");
  // This form moves the payloads without counting them, so the source must then be freed with
  // kiv_array_free. A release would also drop the strings that dst now owns.
  kiv_array_concat_into(dst.get(), src);
  kiv_array_free(src);
  OwnedArray kept(kiv_array_alloc(1));
  push_string(kept.get(), "kept");
  // The retaining form leaves the source a full owner, which is why its string is counted twice
  // below.
  kiv_array_concat_into_retaining(dst.get(), kept.get());
  EXPECT_EQ(shown(dst.get()), "[\"moved\",\"kept\"]");
  EXPECT_EQ(payload_ptr<KivString>(kiv_array_get(kept.get(), 0))->count, 2u);

  // Spreading does nothing when either side is null. A flat source is accepted too, its 9 becoming
  // a tagged slot of dst.
  kiv_array_spread_into(nullptr, kept.get());
  kiv_array_spread_into(dst.get(), nullptr);
  OwnedArray bytes(kiv_flat_array_alloc_u8(1));
  kiv_flat_array_push_u8(bytes.get(), 9);
  kiv_array_spread_into(dst.get(), bytes.get());
  EXPECT_EQ(shown(dst.get()), "[\"moved\",\"kept\",9]");
}

}  // namespace
