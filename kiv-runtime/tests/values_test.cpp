/*
 * Boxes scalars, strings, arrays and null as TaggedVal and checks which boxes are shared cache
 * entries and how clone, retain and release treat what a payload points to. The Boxing tests
 * compare pointers to tell cached boxes from fresh ones, then read tag and payload directly. The
 * Counting tests watch the count in the first word of a string or a plain buffer while boxes come
 * and go. Both groups use the same global caches, so releasing a cached box has to leave its entry
 * intact for later tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kiv/runtime.h"
#include "rt/counters.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

using namespace kiv::rt;

namespace {

struct IntCase {
  // 64 bits wide, so that the same struct can hold the int64 extremes further down.
  int64_t value;
  bool cached;
};

// The cache holds -128 to 65535, so both ends are listed with their nearest uncached neighbours.
const IntCase INT_CASES[] = {
    {-129, false}, {-128, true}, {0, true}, {65535, true}, {65536, false}, {INT32_MIN, false}, {INT32_MAX, false},
};

TEST(Boxing, SmallIntegersComeFromTheCachesAtTheirBoundaries) {
  for (const auto& c : INT_CASES) {
    SCOPED_TRACE(c.value);
    TaggedVal* a = kiv_box_int32(static_cast<int32_t>(c.value));
    TaggedVal* b = kiv_box_int32(static_cast<int32_t>(c.value));
    EXPECT_EQ(a->tag, KIV_TAG_INT32);
    // -129 must be stored as 0xFFFFFFFFFFFFFF7F; zero extension would leave 0x00000000FFFFFF7F.
    EXPECT_EQ(a->payload, static_cast<uint64_t>(c.value));  // sign-extended
    EXPECT_EQ(kiv_unbox_int32(a), c.value);
    EXPECT_EQ(is_cache_box(a), c.cached);
    EXPECT_EQ(a == b, c.cached);
    if (c.cached) {
      // The index is the value plus 128: -128 is entry 0, 0 is entry 128.
      EXPECT_EQ(a, &INT32_CACHE[static_cast<size_t>(c.value + 128)]);
    }
    kiv_tagged_release(a);  // cache entries untouched, others freed (ASan checks)
    kiv_tagged_release(b);
    EXPECT_EQ(INT32_CACHE[0].payload, static_cast<uint64_t>(-128));
  }
}

TEST(Boxing, Int64CacheDoesNotWrapAtTheMinimum) {
  const IntCase cases[] = {{-129, false},  {-128, true},       {7, true},         {65535, true},
                           {65536, false}, {INT64_MIN, false}, {INT64_MAX, false}};
  // INT64_MIN cut to 32 bits is 0, a cached value, and INT64_MAX + 128 overflows; both must still
  // get fresh boxes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    TaggedVal* a = kiv_box_int64(c.value);
    EXPECT_EQ(a->tag, KIV_TAG_INT64);
    EXPECT_EQ(kiv_unbox_int64(a), c.value);
    EXPECT_EQ(is_cache_box(a), c.cached);
    TaggedVal* b = kiv_box_int64(c.value);
    EXPECT_EQ(a == b, c.cached);
    kiv_tagged_release(a);
    kiv_tagged_release(b);
  }
  // 65535 + 128 = 65663, the entry of the highest cached value.
  EXPECT_EQ(kiv_box_int64(65535), &INT64_CACHE[65663]);
}

TEST(Boxing, BoolsNullAndUncachedKinds) {
  EXPECT_EQ(kiv_box_bool(2), kiv_box_bool(1));
  // Compiled code hands over the byte as it is: any nonzero byte is true.
  auto by_byte = reinterpret_cast<TaggedVal* (*)(std::uint8_t)>(&kiv_box_bool);
  // 2 and 0x80 have a clear lowest bit, so a test of that bit alone would make them false.
  for (std::uint8_t b : {2, 0x80, 0xFF}) EXPECT_EQ(by_byte(b), kiv_box_bool(1)) << int(b);
  EXPECT_NE(kiv_box_bool(0), kiv_box_bool(1));
  EXPECT_FALSE(kiv_unbox_bool(kiv_box_bool(0)));
  // Null is the null pointer itself, so the tag and pointer readers must answer without
  // dereferencing it.
  EXPECT_EQ(kiv_box_null(), nullptr);
  EXPECT_EQ(kiv_get_tag(nullptr), 0);
  EXPECT_EQ(kiv_unbox_ptr(nullptr), nullptr);

  // 7 would be cached as a signed integer, but each uint64 box is new and needs its own release.
  TaggedVal* u1 = kiv_box_uint64(7);
  TaggedVal* u2 = kiv_box_uint64(7);
  EXPECT_NE(u1, u2);
  EXPECT_EQ(kiv_unbox_uint64(u1), 7u);
  TaggedVal* f = kiv_box_float64(-0.0);
  // -0.0 == 0.0 holds, so only the sign bit shows that it survived.
  EXPECT_TRUE(std::signbit(kiv_unbox_float64(f)));
  // A null string still gets a String box, unlike null, and its release has to accept a zero
  // payload.
  TaggedVal* s = kiv_box_str(nullptr);
  EXPECT_EQ(s->tag, KIV_TAG_STRING);
  EXPECT_EQ(s->payload, 0u);
  for (TaggedVal* v : {u1, u2, f, s}) {
    uint8_t zero[7] = {};
    EXPECT_EQ(std::memcmp(v->zero, zero, 7), 0);
    kiv_tagged_release(v);
  }
}

TEST(Boxing, ArrayLengthCheck) {
  ArrayHeader a{};
  a.count = 1;
  a.elem_kind = KIV_ELEM_TAGGED;
  a.length = 4;
  TaggedVal boxed{KIV_TAG_ARRAY, {}, ptr_payload(&a)};
  // The payload is a valid array header, so only the tag can make this case fail.
  TaggedVal map_box{KIV_TAG_MAP, {}, ptr_payload(&a)};
  struct Case {
    const TaggedVal* v;
    uint64_t length, n;
    bool exact, at_least;
  } cases[] = {
      {&boxed, 4, 3, false, true},  {&boxed, 4, 4, true, true},     {&boxed, 0, 0, true, true},
      {&boxed, 0, 1, false, false}, {&map_box, 4, 4, false, false}, {nullptr, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    // Both boxes point at this one header, so they see the new length at once. Length 4 against n
    // = 3 fails the exact check but passes the at-least one.
    a.length = c.length;
    EXPECT_EQ(kiv_value_array_len_check(c.v, c.n, false), c.exact);
    EXPECT_EQ(kiv_value_array_len_check(c.v, c.n, true), c.at_least);
  }
}

TEST(Counting, StringCountsThroughBoxesAndImmortalsStayPut) {
  KivString* s = make_string("hello world, longer than thirty-two bytes");
  TaggedVal* a = kiv_box_str(s);
  TaggedVal* b = kiv_tagged_clone(a);
  EXPECT_NE(a, b);
  // Boxing took over the count from make_string; the clone added the second.
  EXPECT_EQ(s->count, 2u);
  kiv_tagged_release(a);
  EXPECT_EQ(s->count, 1u);
  kiv_tagged_release(b);  // frees the string (ASan would flag a second use)

  KivString* lit = kiv_string_literal(reinterpret_cast<const uint8_t*>("lit"), 3);
  TaggedVal* l1 = kiv_box_str(lit);
  TaggedVal* l2 = kiv_tagged_clone(l1);
  EXPECT_NE(l1, l2);
  EXPECT_EQ(lit->count, KIV_IMMORTAL_COUNT);
  kiv_tagged_release(l1);
  kiv_tagged_release(l2);
  EXPECT_EQ(lit->count, KIV_IMMORTAL_COUNT);
}

TEST(Counting, ClonesOfCacheEntriesScalarsAndNull) {
  EXPECT_EQ(kiv_tagged_clone(nullptr), nullptr);
  TaggedVal* two = kiv_box_int32(2);
  EXPECT_EQ(kiv_tagged_clone(two), &INT32_CACHE[130]);
  TaggedVal* f = kiv_box_float64(2.5);
  TaggedVal* g = kiv_tagged_clone(f);
  EXPECT_NE(f, g);
  EXPECT_EQ(f->payload, g->payload);
  kiv_tagged_release(f);
  kiv_tagged_release(g);
}

TEST(Counting, PerKindPlainCounts) {
  // Each counted kind keeps its count in the first word; immortal is untouched.
  struct Case {
    uint8_t tag;
    // The map starts at 3 to show that retain adds one and does not just store 2.
    uint32_t start, after_retain;
  } cases[] = {
      {KIV_TAG_STRING, 1, 2},
      {KIV_TAG_ARRAY, 1, 2},
      {KIV_TAG_MAP, 3, 4},
      {KIV_TAG_SUMNODE, 1, 2},
      {KIV_TAG_RECORD, 1, 2},
      {KIV_TAG_FUNCTION, 1, 2},
      {KIV_TAG_STRING, KIV_IMMORTAL_COUNT, KIV_IMMORTAL_COUNT},
      {KIV_TAG_RECORD, KIV_IMMORTAL_COUNT, KIV_IMMORTAL_COUNT},
      {KIV_TAG_PROMISE, 1, 1},
      {KIV_TAG_HANDLE, 1, 1},
      {KIV_TAG_INT64, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.tag));
    // For KIV_TAG_INT64 this address is merely a number; a retain that followed it would turn 1
    // into 2.
    alignas(8) uint32_t object[16] = {c.start};
    TaggedVal v{c.tag, {}, ptr_payload(object)};
    kiv_tagged_retain(&v);
    EXPECT_EQ(object[0], c.after_retain);
  }
}

TEST(Counting, FreeBoxLeavesThePayloadAndDistinctVariants) {
  KivString* s = make_string("abc");
  TaggedVal* a = kiv_box_str(s);
  // Only the box goes; the string's count of 1 passes on to the next box.
  kiv_tagged_free_box(a);
  EXPECT_EQ(s->count, 1u);
  TaggedVal* b = kiv_box_str(s);
  // The same pointer twice means nothing is released, so b stays usable.
  kiv_tagged_release_if_distinct(b, b);
  EXPECT_EQ(s->count, 1u);
  kiv_tagged_free_box_if_distinct(b, b);
  TaggedVal* c = kiv_tagged_clone(b);
  // The clone raised the count to 2; c is a different box, so this brings it back to 1.
  kiv_tagged_release_if_distinct(c, b);
  EXPECT_EQ(s->count, 1u);
  kiv_tagged_free_box(kiv_box_int32(1));  // cache entry: nothing
  kiv_tagged_release(b);
}

TEST(Counting, PromiseBoxesShareThePromiseWithoutCounting) {
  // The promise lives on the stack, so releasing the boxes must neither free it nor change its 5.
  alignas(8) uint32_t promise[4] = {5};
  TaggedVal* p = alloc_tagged(KIV_TAG_PROMISE, ptr_payload(promise));
  TaggedVal* q = kiv_tagged_clone(p);
  EXPECT_EQ(q->payload, p->payload);
  kiv_tagged_release(p);
  kiv_tagged_release(q);
  EXPECT_EQ(promise[0], 5u);
}

}  // namespace
