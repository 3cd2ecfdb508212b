/*
 * Checks the two texts the runtime makes from tagged values: JSON, and the key text that stands
 * for a value's identity. Values are built by hand, without the JSON parser, so payloads no
 * document could produce, such as functions and NaN, are covered as well. The JSON text keeps
 * insertion order and turns what it cannot express into null, while the key text names the kind of
 * a scalar and ignores the order of map entries. Both have to stay bounded on very deep nesting.
 */
#include <cmath>

#include "data_test_support.hpp"
#include "rt/map.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

// The payload is a 64-bit word, so the double goes in through f64_as_payload and not by a numeric
// conversion.
TaggedVal f64(double v) { return {KIV_TAG_FLOAT64, {}, f64_as_payload(v)}; }

TEST(JsonText, ScalarsAndKindsWithoutJson) {
  // The function and bigint payloads are made-up addresses, so the writer has to decide by tag and
  // must not follow them.
  TaggedVal fn{KIV_TAG_FUNCTION, {}, 0x10}, big{KIV_TAG_BIGINT, {}, 0x20}, yes{KIV_TAG_BOOLEAN, {}, 1};
  TaggedVal neg{KIV_TAG_INT32, {}, uint64_t(int64_t(-5))}, umax{KIV_TAG_UINT64, {}, 18446744073709551615u};
  TaggedVal two = f64(2), half = f64(0.5), nan = f64(std::nan("")), inf = f64(INFINITY), tiny = f64(1e-7);
  // A zero payload reads differently by kind: a string becomes null, but an array or map counts as
  // empty.
  TaggedVal empty_str{KIV_TAG_STRING, {}, 0}, empty_arr{KIV_TAG_ARRAY, {}, 0}, empty_map{KIV_TAG_MAP, {}, 0};
  struct Case {
    const TaggedVal* v;
    const char* json;
  } cases[] = {
      {nullptr, "null"},  {&fn, "null"},        {&big, "null"},
      {&yes, "true"},     {&neg, "-5"},         {&umax, "18446744073709551615"},
      {&two, "2.0"},      {&half, "0.5"},       {&nan, "null"},
      {&inf, "null"},     {&tiny, "0.0000001"}, {&empty_str, "null"},
      {&empty_arr, "[]"}, {&empty_map, "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.v), c.json);
}

TEST(JsonText, Escaping) {
  struct Case {
    const char *text, *escaped;
  } cases[] = {
      {"\"\\\t\x01", "\"\\\"\\\\\\t\\u0001\""},
      {"\x1b\b\f\n\r", "\"\\u001b\\u0008\\u000c\\n\\r\""},
      {"\xC3\xA9/\x7F", "\"\xC3\xA9/\x7F\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    OwnedString s(c.text);
    EXPECT_EQ(take_text(kiv_json_escape(s.get())), c.escaped);
  }
}

TEST(JsonText, ArraysAndMapsKeepOrder) {
  OwnedArray a(kiv_array_alloc(3));
  uint64_t one = 1, zero = 0;
  kiv_array_push(a.get(), &one, KIV_TAG_INT32);
  push_string(a.get(), "a");
  kiv_array_push(a.get(), &zero, KIV_TAG_NULL);
  EXPECT_EQ(shown(a.get()), "[1,\"a\",null]");

  KivMap* m = kiv_map_alloc(0, 0);
  TaggedVal t{KIV_TAG_BOOLEAN, {}, 1}, i{KIV_TAG_INT32, {}, 1};
  OwnedString b("b"), k("a");
  // b is set before a, so sorted output would fail the check below.
  kiv_map_set(m, b.get(), &t);
  kiv_map_set(m, k.get(), &i);
  TaggedVal bm{KIV_TAG_MAP, {}, ptr_payload(m)};
  EXPECT_EQ(shown(&bm), "{\"b\":true,\"a\":1}");
  kiv_map_release(m);

  KivMap* im = kiv_map_alloc(0, 0);
  // JSON has only string keys, so the integer 3 is written in quotes.
  kiv_map_set_int(im, 3, &t);
  TaggedVal bim{KIV_TAG_MAP, {}, ptr_payload(im)};
  EXPECT_EQ(shown(&bim), "{\"3\":true}");
  kiv_map_release(im);

  OwnedArray floats(kiv_flat_array_alloc_f64(2));
  kiv_flat_array_push_f64(floats.get(), 1);
  // Flat doubles follow the same rules as tagged ones: a whole number keeps its .0 and NaN becomes
  // null.
  kiv_flat_array_push_f64(floats.get(), NAN);
  EXPECT_EQ(shown(floats.get()), "[1.0,null]");
}

std::string key_of(const TaggedVal* v) { return take_text(kiv_value_key(v)); }

// The same 42 gives different keys as int64, int32, uint64 and string, so values of different
// kinds do not meet. A whole double is F:1 here, without the .0 that JSON text has. Functions are
// identified by their address.
TEST(ValueKey, KindsAndStructure) {
  OwnedString s42("42");
  TaggedVal i64{KIV_TAG_INT64, {}, 42}, i32{KIV_TAG_INT32, {}, 42}, u{KIV_TAG_UINT64, {}, 42};
  TaggedVal str{KIV_TAG_STRING, {}, ptr_payload(s42.get())}, one = f64(1), half = f64(1.5), tiny = f64(1e-7);
  TaggedVal fn{KIV_TAG_FUNCTION, {}, 0xab}, no{KIV_TAG_BOOLEAN, {}, 0};
  struct Case {
    const TaggedVal* v;
    const char* key;
  } cases[] = {
      {nullptr, "N"}, {&i64, "I:42"},   {&i32, "i:42"},         {&u, "U:42"},     {&str, "s:42"},
      {&one, "F:1"},  {&half, "F:1.5"}, {&tiny, "F:0.0000001"}, {&fn, "fn:0xab"}, {&no, "b:false"},
  };
  for (const auto& c : cases) EXPECT_EQ(key_of(c.v), c.key);

  OwnedArray ab(tagged_ints({1, 2})), ba(tagged_ints({2, 1})), flat(i32_array({1, 2}));
  TaggedVal xab{KIV_TAG_ARRAY, {}, ptr_payload(ab.get())}, xba{KIV_TAG_ARRAY, {}, ptr_payload(ba.get())};
  TaggedVal xflat{KIV_TAG_ARRAY, {}, ptr_payload(flat.get())};
  EXPECT_EQ(key_of(&xab), "a:[i:1,i:2]");
  EXPECT_NE(key_of(&xab), key_of(&xba));
  // Storage must not show in the key: a flat int32 array and a tagged one with equal elements give
  // the same text.
  EXPECT_EQ(key_of(&xab), key_of(&xflat));

  OwnedArray tf(kiv_array_alloc(1)), ff(kiv_flat_array_alloc_f64(1));
  uint64_t p = f64_as_payload(1.5);
  kiv_array_push(tf.get(), &p, KIV_TAG_FLOAT64);
  kiv_flat_array_push_f64(ff.get(), 1.5);
  TaggedVal xtf{KIV_TAG_ARRAY, {}, ptr_payload(tf.get())}, xff{KIV_TAG_ARRAY, {}, ptr_payload(ff.get())};
  EXPECT_EQ(key_of(&xtf), "a:[F:1.5]");
  EXPECT_EQ(key_of(&xff), "a:[F:1.5]");
}

TEST(ValueKey, MapsIgnoreInsertionOrderButNotKeyText) {
  auto make = [](std::initializer_list<std::pair<const char*, const char*>> entries) {
    KivMap* m = kiv_map_alloc(0, 0);
    for (auto [k, v] : entries) map_set_text(m, k, v);
    return m;
  };
  KivMap* m1 = make({{"a", "1"}, {"b", "2"}});
  KivMap* m2 = make({{"b", "2"}, {"a", "1"}});
  // A colon inside a key must not let two different maps meet.
  KivMap* m3 = make({{"a:s", "x"}});
  // Without care for the colon both maps would read a:s:s:x: key "a:s" with value s:x, and key "a"
  // with value s:s:x.
  KivMap* m4 = make({{"a", "s:x"}});
  TaggedVal b1{KIV_TAG_MAP, {}, ptr_payload(m1)}, b2{KIV_TAG_MAP, {}, ptr_payload(m2)};
  TaggedVal b3{KIV_TAG_MAP, {}, ptr_payload(m3)}, b4{KIV_TAG_MAP, {}, ptr_payload(m4)};
  EXPECT_EQ(key_of(&b1), key_of(&b2));
  EXPECT_NE(key_of(&b3), key_of(&b4));
  EXPECT_EQ(key_of(&b1).rfind("o:{", 0), 0u);
  for (KivMap* m : {m1, m2, m3, m4}) kiv_map_release(m);
}

TEST(JsonText, DeepNestingIsBounded) {
  ArrayHeader* outer = kiv_array_alloc(1);
  ArrayHeader* cur = outer;
  // Written in full, this chain would need over 200000 brackets. The innermost array is empty, so
  // a null in the JSON can only come from the depth limit; the key text marks the cut with a
  // question mark.
  for (int i = 0; i < 100000; ++i) {
    ArrayHeader* next = kiv_array_alloc(1);
    uint64_t p = ptr_payload(next);
    kiv_array_push(cur, &p, KIV_TAG_ARRAY);
    cur = next;
  }
  TaggedVal box{KIV_TAG_ARRAY, {}, ptr_payload(outer)};
  std::string json = shown(&box);
  EXPECT_NE(json.find("null"), std::string::npos);
  EXPECT_LT(json.size(), 1000u);
  EXPECT_NE(key_of(&box).find('?'), std::string::npos);
  kiv_array_release(outer);  // a deep chain is destroyed without deep recursion
}

}  // namespace
