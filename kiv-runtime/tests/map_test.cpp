/*
 * Exercises the runtime's map through its C functions: ordered insertion, lookup by string, bytes
 * or integer, growth, content equality and reference counts, and then the error values built on
 * top of it. Maps are created with a count of one and released by hand at the end of each case.
 * Lookups hand back pointers into a small set of reused slots, so a result has to be read before
 * too many further lookups. Error values are ordinary maps told apart by their type entry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/runtime.h"
#include "rt/alloc.hpp"
#include "rt/display.hpp"
#include "rt/map.hpp"
#include "rt/peers.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

using namespace kiv::rt;

namespace {

// The text is copied out before the runtime string is released.
std::string shown(const KivMap* m) {
  KivString* s = kiv_map_to_string(m);
  std::string text(string_view_of(s));
  kiv_string_release(s);
  return text;
}

// Negative numbers wrap into the unsigned payload and come back unchanged when cast to int64_t.
TaggedVal int_slot(int64_t v) { return TaggedVal{KIV_TAG_INT64, {}, static_cast<uint64_t>(v)}; }

// Setting an existing key replaces the value but keeps its first position: b=1, a=2, b=9 prints b
// first, with 9.
TEST(Maps, InsertionOrderAndLastWinsSet) {
  struct Step {
    const char* key;
    int64_t value;
  };
  struct Case {
    std::vector<Step> steps;
    const char* text;
  } cases[] = {
      {{}, "{}"},
      {{{"b", 1}, {"a", 2}, {"c", 3}}, "{\"b\": 1, \"a\": 2, \"c\": 3}"},
      {{{"b", 1}, {"a", 2}, {"b", 9}}, "{\"b\": 9, \"a\": 2}"},
      {{{"k", 1}, {"k", 2}, {"k", 3}}, "{\"k\": 3}"},
  };
  for (const auto& c : cases) {
    KivMap* m = kiv_map_alloc(0, 0);
    for (const auto& s : c.steps) {
      KivString* key = make_string(s.key);
      TaggedVal v = int_slot(s.value);
      kiv_map_set(m, key, &v);
      kiv_string_release(key);  // the map holds its own reference
    }
    EXPECT_EQ(shown(m), c.text);
    kiv_map_release(m);
  }
}

TEST(Maps, ManyKeysStayFindableAndOrdered) {
  KivMap* m = kiv_map_alloc_mixed(2, 0);
  for (int i = 0; i < 1000; ++i) map_set_owned(m, "key" + std::to_string(i), int_slot(i));
  // Overwriting after the map has grown must find the old entry: the length stays 1000 and only
  // key500 reads -1.
  map_set_owned(m, "key500", int_slot(-1));
  EXPECT_EQ(m->len, 1000u);
  for (int i = 0; i < 1000; ++i) {
    std::string k = "key" + std::to_string(i);
    // Each result is used before the next lookup, so the reuse of result slots does not matter in
    // this loop.
    const TaggedVal* v = kiv_map_get_bytes(m, reinterpret_cast<const uint8_t*>(k.data()), k.size());
    ASSERT_NE(v, nullptr) << k;
    EXPECT_EQ(static_cast<int64_t>(v->payload), i == 500 ? -1 : i);
  }
  ArrayHeader* keys = kiv_map_keys(m);
  ASSERT_EQ(keys->length, 1000u);
  auto* slots = static_cast<TaggedVal*>(keys->data);
  EXPECT_EQ(string_view_of(payload_ptr<KivString>(&slots[0])), "key0");
  EXPECT_EQ(string_view_of(payload_ptr<KivString>(&slots[999])), "key999");
  array_release(keys);
  kiv_map_release(m);
}

TEST(Maps, IntegerKeys) {
  KivMap* m = kiv_map_alloc(0, 0);
  for (int64_t k : {int64_t{5}, int64_t{-3}, INT64_MIN, int64_t{5}}) {
    // Division truncates toward zero, so -3 gives -1 - 1 = -2 and 5 gives 1. INT64_MIN is halved
    // before the subtraction, so nothing overflows. The second 5 replaces the first, which leaves
    // three entries.
    TaggedVal v = int_slot(k / 2 - 1);
    kiv_map_set_int(m, k, &v);
  }
  EXPECT_EQ(m->key_kind, 1u);
  EXPECT_EQ(m->len, 3u);
  EXPECT_EQ(kiv_map_get_int(m, -3)->payload, static_cast<uint64_t>(-2));
  EXPECT_EQ(kiv_map_get_int(m, 4), nullptr);
  // An integer key is not reachable by its decimal text.
  EXPECT_EQ(kiv_map_get_bytes(m, reinterpret_cast<const uint8_t*>("5"), 1), nullptr);
  ArrayHeader* keys = kiv_map_keys(m);
  EXPECT_EQ(static_cast<TaggedVal*>(keys->data)[1].tag, KIV_TAG_INT64);
  array_release(keys);
  kiv_map_release(m);
}

TEST(Maps, LookupsUseARingOfEightScratchSlots) {
  KivMap* m = kiv_map_alloc(0, 0);
  map_set_owned(m, "a", int_slot(1));
  map_set_owned(m, "b", int_slot(2));
  KivString* a = make_string("a");
  const TaggedVal* first = kiv_map_get(m, a);
  EXPECT_EQ(first->payload, 1u);
  std::vector<const TaggedVal*> seen{first};
  // The first lookup and these seven fill the eight slots, so the next one lands on the first slot
  // again. A caller may therefore hold a result across at most seven further lookups.
  for (int i = 0; i < 7; ++i) seen.push_back(kiv_map_get_bytes(m, reinterpret_cast<const uint8_t*>("b"), 1));
  EXPECT_EQ(first->payload, 1u);        // still valid after seven more lookups
  EXPECT_EQ(kiv_map_get(m, a), first);  // the eighth comes back round
  EXPECT_EQ(kiv_map_get(m, nullptr), nullptr);
  kiv_string_release(a);
  kiv_map_release(m);
}

TEST(Maps, ValuesAreCountedAndReleasedWithTheMap) {
  KivString* v = make_string("a value that is long enough to skip the pool");
  TaggedVal slot{KIV_TAG_STRING, {}, ptr_payload(v)};
  KivMap* m = kiv_map_alloc(0, 0);
  KivString* key = make_string("k");
  kiv_map_set(m, key, &slot);
  // One reference belongs to this test and one to the map, for the value as well as for the key.
  EXPECT_EQ(v->count, 2u);
  EXPECT_EQ(key->count, 2u);
  TaggedVal other = int_slot(3);
  kiv_map_set(m, key, &other);  // replacing drops the old value's reference
  EXPECT_EQ(v->count, 1u);
  kiv_string_release(v);
  // The test gives up its own references before the map goes; the map's reference keeps the key
  // alive until the release below.
  kiv_string_release(key);
  kiv_map_release(m);
}

TEST(Maps, AcceptsEmptyBlocksBuiltElsewhere) {
  for (uint32_t marker : {0xFFFFFFFFu, 0xFFFFFFFEu}) {
    // A map block laid out by hand: 48 zeroed bytes, a count of one and room for eight entries.
    // The entry storage is not zeroed, so with a length of zero the runtime must not read it.
    auto* m = static_cast<KivMap*>(mem_alloc_zeroed(48));
    m->count = 1;
    m->capacity = 8;
    m->keys = static_cast<uint64_t*>(mem_alloc(64));
    m->index_cap = 8;
    m->marker = marker;
    EXPECT_EQ(kiv_map_get_bytes(m, reinterpret_cast<const uint8_t*>("x"), 1), nullptr);
    EXPECT_EQ(shown(m), "{}");
    // Twenty entries exceed the capacity of eight, so the map has to grow out of the foreign
    // block, and the marker must survive that.
    for (int i = 0; i < 20; ++i) map_set_owned(m, "k" + std::to_string(i), int_slot(i));
    EXPECT_EQ(kiv_map_get_bytes(m, reinterpret_cast<const uint8_t*>("k19"), 3)->payload, 19u);
    EXPECT_EQ(m->marker, marker);
    kiv_map_release(m);
  }
  // A block with nothing but its count set has no entry storage at all, and releasing it has to
  // cope with the null pointers.
  auto* empty = static_cast<KivMap*>(mem_alloc_zeroed(48));
  empty->count = 1;
  kiv_map_release(empty);
}

// Equality goes by content, not order. The unequal pairs differ in one thing at a time: a value,
// the number of entries, a key.
TEST(Maps, ContentEquality) {
  auto build = [](std::vector<std::pair<const char*, int64_t>> entries) {
    KivMap* m = kiv_map_alloc(0, 0);
    for (auto& [k, v] : entries) map_set_owned(m, k, int_slot(v));
    return m;
  };
  struct Case {
    std::vector<std::pair<const char*, int64_t>> a, b;
    bool equal;
  } cases[] = {
      {{}, {}, true},
      {{{"x", 1}, {"y", 2}}, {{"y", 2}, {"x", 1}}, true},
      {{{"x", 1}}, {{"x", 2}}, false},
      {{{"x", 1}}, {{"x", 1}, {"y", 2}}, false},
      {{{"x", 1}}, {{"z", 1}}, false},
  };
  for (const auto& c : cases) {
    KivMap* a = build(c.a);
    KivMap* b = build(c.b);
    EXPECT_EQ(kiv_map_eq(a, b), c.equal);
    kiv_map_release(a);
    kiv_map_release(b);
  }
}

TEST(ErrorValues, ReadBackAsTypeAndMessage) {
  struct Case {
    // The explicit length of 8 keeps the NUL inside the message; a plain literal would end at
    // "nul".
    std::string message;
  } cases[] = {{"div: division by zero"}, {""}, {std::string("nul\0byte", 8)}};
  for (const auto& c : cases) {
    TaggedVal* e = make_error_tagged(c.message);
    ASSERT_EQ(e->tag, KIV_TAG_MAP);
    EXPECT_TRUE(is_error_value(e));
    auto* m = payload_ptr<KivMap>(e);
    EXPECT_EQ(m->len, 2u);
    const TaggedVal* type = kiv_map_get_bytes(m, reinterpret_cast<const uint8_t*>("type"), 4);
    EXPECT_EQ(string_view_of(payload_ptr<KivString>(type)), "error");
    const TaggedVal* msg = kiv_map_get_bytes(m, reinterpret_cast<const uint8_t*>("message"), 7);
    EXPECT_EQ(string_view_of(payload_ptr<KivString>(msg)), c.message);
    kiv_tagged_release(e);
  }
  // The lengths are passed separately: 3 for the message and 6 for the path. The path becomes a
  // third entry after type and message.
  TaggedVal* d = make_decode_error("bad", 3, "$.a[0]", 6);
  KivString* text = kiv_tagged_to_string(d);
  EXPECT_EQ(string_view_of(text), "{\"type\": \"error\", \"message\": \"bad\", \"path\": \"$.a[0]\"}");
  kiv_string_release(text);
  kiv_tagged_release(d);

  KivMap* plain = kiv_map_alloc(0, 0);
  // Having a type entry is not enough; its value must be "error". A null pointer is not an error
  // either.
  map_set_text(plain, "type", "warning");
  TaggedVal box{KIV_TAG_MAP, {}, ptr_payload(plain)};
  EXPECT_FALSE(is_error_value(&box));
  EXPECT_FALSE(is_error_value(nullptr));
  kiv_map_release(plain);
}

}  // namespace
