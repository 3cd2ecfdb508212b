/*
 * Pins the exact text the runtime gives for values, from single numbers up to nested and
 * self-containing arrays. Where many inputs share one rule, a table pairs each value with its
 * text, and the expected text or a label marks the failing row. Returned strings mostly pass
 * through one helper that copies the bytes and gives the reference back, so comparisons work on
 * text the test owns. Containers built on the heap stay alive until the last conversion that reads
 * them and are then released once.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "kiv/runtime.h"
#include "rt/display.hpp"
#include "rt/map.hpp"
#include "rt/peers.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

using namespace kiv::rt;

namespace {

// Uses up one reference to s. The copy has to come before the release, because the view points at
// the string's own bytes.
std::string take(KivString* s) {
  std::string text(string_view_of(s));
  kiv_string_release(s);
  return text;
}

// Whole numbers keep a ".0" suffix below 1e15 in magnitude and lose it from there on:
// 999999999999999.0 keeps it, 1e15 prints as bare digits. No row ever switches to exponent form.
TEST(Display, FloatText) {
  struct Case {
    double value;
    std::string text;
  } cases[] = {
      {3.0, "3.0"},
      {2.5, "2.5"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {1e15, "1000000000000000"},
      {999999999999999.0, "999999999999999.0"},
      {-999999999999999.0, "-999999999999999.0"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {0.30000000000000004, "0.30000000000000004"},
      {123456.789, "123456.789"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {static_cast<double>(1.1f), "1.100000023841858"},
      // Large magnitudes keep their shortest digits, padded with zeros, not
      // their exact binary expansion.
      {1e300, "1" + std::string(300, '0')},
      {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
      {-1.5e17, "-150000000000000000"},
      {1.2345e20, "123450000000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(take(kiv_float_to_string(c.value)), c.text);
    // The JSON text of a finite value is the same text.
    if (std::isfinite(c.value)) {
      // A float payload is the raw bit pattern of the double, so the value is reinterpreted here
      // and not converted. NaN and the infinities are skipped because JSON has no number for them.
      TaggedVal box{KIV_TAG_FLOAT64, {}, std::bit_cast<std::uint64_t>(c.value)};
      EXPECT_EQ(take(kiv_to_json(&box)), c.text);
    }
  }
  // The longest text fits the stack buffer.
  std::string tiny = take(kiv_float_to_string(-std::numeric_limits<double>::denorm_min()));
  // The smallest denormal has the single shortest digit 5 at the 324th decimal place: "-0." is 3
  // characters, then 323 zeros, then the 5, which makes 327.
  EXPECT_EQ(tiny.size(), 327u);
  EXPECT_EQ(tiny.substr(0, 4) + tiny.substr(tiny.size() - 2), "-0.005");
}

TEST(Display, IntegerTextAndItsCache) {
  struct Case {
    int64_t value;
    const char* text;
    // True where every call must hand out the same immortal string. The rows sit on both sides of
    // each edge: -128 and 65535 are shared, -129 and 65536 are not.
    bool shared;
  } cases[] = {{-129, "-129", false},  {-128, "-128", true},    {0, "0", true},
               {65535, "65535", true}, {65536, "65536", false}, {INT64_MIN, "-9223372036854775808", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    KivString* s = kiv_int_to_string(c.value);
    EXPECT_EQ(string_view_of(s), c.text);
    EXPECT_EQ(string_is_immortal(s), c.shared);
    // The first string is still held during the second call, so its address cannot be reused and
    // different pointers really mean different strings.
    KivString* again = kiv_int_to_string(c.value);
    EXPECT_EQ(again == s, c.shared);
    kiv_string_release(again);
    kiv_string_release(s);
  }
  EXPECT_EQ(take(kiv_uint_to_string(UINT64_MAX)), "18446744073709551615");
  EXPECT_EQ(take(kiv_bool_to_string(1)), "true");
  // A nonzero value other than 1 still reads as true.
  EXPECT_EQ(take(kiv_bool_to_string(2)), "true");
  EXPECT_EQ(take(kiv_bool_to_string(0)), "false");
  EXPECT_EQ(take(kiv_null_to_string()), "null");
}

// The slot carries the new string's reference, and the array it is pushed into takes that
// reference over.
TaggedVal str_slot(const char* text) { return TaggedVal{KIV_TAG_STRING, {}, ptr_payload(make_string(text))}; }

TEST(Display, EveryKindAtTopLevel) {
  ArrayHeader* arr = tagged_array_new(3);
  tagged_array_push(arr, str_slot("a"));
  tagged_array_push(arr, TaggedVal{KIV_TAG_INT64, {}, 1});
  tagged_array_push(arr, TaggedVal{KIV_TAG_NULL, {}, 0});
  KivMap* m = kiv_map_alloc(0, 0);
  map_set_owned(m, "x", TaggedVal{KIV_TAG_INT32, {}, 1});
  // Kinds without a text of their own print as "[object]", so these rows only need an aligned
  // non-null address as payload.
  alignas(8) uint32_t opaque[4] = {1};
  // At top level a zero payload prints by its tag: "null" for an array or map, "{}" for a record.
  // An unknown tag such as 99 falls back to "[object]" and does not fault.
  struct Case {
    TaggedVal v;
    const char* text;
  } cases[] = {
      {{KIV_TAG_NULL, {}, 0}, "null"},
      {{KIV_TAG_BOOLEAN, {}, 1}, "true"},
      {{KIV_TAG_INT32, {}, static_cast<uint64_t>(-5)}, "-5"},
      {{KIV_TAG_INT64, {}, 70000}, "70000"},
      {{KIV_TAG_UINT64, {}, UINT64_MAX}, "18446744073709551615"},
      {{KIV_TAG_FLOAT64, {}, f64_as_payload(2.0)}, "2.0"},
      {{KIV_TAG_FLOAT32, {}, 0x3F8CCCCDu}, "1.100000023841858"},
      {{KIV_TAG_ARRAY, {}, ptr_payload(arr)}, "[\"a\", 1, null]"},
      {{KIV_TAG_ARRAY, {}, 0}, "null"},
      {{KIV_TAG_MAP, {}, ptr_payload(m)}, "{\"x\": 1}"},
      {{KIV_TAG_MAP, {}, 0}, "null"},
      {{KIV_TAG_RECORD, {}, 0}, "{}"},
      {{KIV_TAG_FUNCTION, {}, ptr_payload(opaque)}, "[object]"},
      {{KIV_TAG_PROMISE, {}, ptr_payload(opaque)}, "[object]"},
      {{KIV_TAG_SHARED, {}, ptr_payload(opaque)}, "[object]"},
      {{KIV_TAG_OBJECT, {}, 0}, "[object]"},
      {{99, {}, 0}, "[object]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(take(kiv_tagged_to_string(&c.v)), c.text);
  }
  EXPECT_EQ(take(kiv_tagged_to_string(nullptr)), "null");
  // The table rows only borrow m and arr, so each is released once, after the loop.
  kiv_map_release(m);
  array_release(arr);
}

TEST(Display, StringsAloneAreThemselvesAndQuotedWhenNested) {
  KivString* s = make_string("say \"hi\"");
  TaggedVal box{KIV_TAG_STRING, {}, ptr_payload(s)};
  KivString* shown = kiv_tagged_to_string(&box);
  // A string on its own is not copied: the same object comes back with one more reference, hence
  // the count of 2.
  EXPECT_EQ(shown, s);
  EXPECT_EQ(s->count, 2u);
  kiv_string_release(shown);
  ArrayHeader* arr = tagged_array_new(1);
  tagged_array_push(arr, box);  // the array takes the reference
  // Nested strings gain outer quotes but their inner quotes are not escaped, so this text is not
  // valid JSON.
  EXPECT_EQ(take(kiv_array_to_string(arr)), "[\"say \"hi\"\"]");
  EXPECT_EQ(take(kiv_array_to_string(nullptr)), "null");
  array_release(arr);
}

TEST(Display, NestedEmptyPayloadsAndFlatArrays) {
  ArrayHeader* outer = tagged_array_new(4);
  tagged_array_push(outer, TaggedVal{KIV_TAG_ARRAY, {}, 0});
  tagged_array_push(outer, TaggedVal{KIV_TAG_MAP, {}, 0});
  tagged_array_push(outer, TaggedVal{KIV_TAG_STRING, {}, 0});
  tagged_array_push(outer, TaggedVal{KIV_TAG_FLOAT64, {}, f64_as_payload(2.5)});
  // Inside a container, zero payloads print differently from the top level: an array gives "[]"
  // and a map "{}", while a string still gives "null".
  EXPECT_EQ(take(kiv_array_to_string(outer)), "[[], {}, null, 2.5]");
  array_release(outer);

  double values[2] = {1.0, 2.5};
  // Header and elements live on the stack, so this array must never be passed to array_release.
  ArrayHeader flat{};
  flat.count = 1;
  flat.elem_kind = KIV_TAG_FLOAT64;
  flat.length = 2;
  flat.capacity = 2;
  flat.data = values;
  EXPECT_EQ(take(kiv_array_to_string(&flat)), "[1.0, 2.5]");
  int16_t shorts[3] = {-1, 0, 300};
  // The element kind decides how the data bytes are read, so kind, length and data have to change
  // together before the next conversion.
  flat.elem_kind = KIV_TAG_INT16;
  flat.length = 3;
  flat.data = shorts;
  EXPECT_EQ(take(kiv_array_to_string(&flat)), "[-1, 0, 300]");
  uint8_t bools[2] = {0, 1};
  flat.elem_kind = KIV_TAG_BOOLEAN;
  flat.length = 2;
  flat.data = bools;
  EXPECT_EQ(take(kiv_array_to_string(&flat)), "[false, true]");
  // The data still points at two booleans, yet each element of this kind prints as null.
  flat.elem_kind = KIV_ELEM_COLUMNAR;
  EXPECT_EQ(take(kiv_array_to_string(&flat)), "[null, null]");
}

TEST(Display, IntKeyedMapsQuoteTheirKeys) {
  KivMap* m = kiv_map_alloc(0, 0);
  TaggedVal t{KIV_TAG_BOOLEAN, {}, 1};
  kiv_map_set_int(m, 7, &t);
  kiv_map_set_int(m, -2, &t);
  // Integer keys appear as quoted decimal text in insertion order, 7 before -2.
  EXPECT_EQ(take(kiv_map_to_string(m)), "{\"7\": true, \"-2\": true}");
  kiv_map_release(m);
  EXPECT_EQ(take(kiv_map_to_string(nullptr)), "null");
}

TEST(Display, SelfContainingValueStopsAtTheDepthLimit) {
  ArrayHeader* a = tagged_array_new(1);
  tagged_array_push(a, TaggedVal{KIV_TAG_ARRAY, {}, ptr_payload(a)});  // no count: a cycle
  std::string text = take(kiv_array_to_string(a));
  // Only the marker is checked, so the depth limit can change without breaking this test.
  EXPECT_NE(text.find("..."), std::string::npos);
  // Hides the slot from the release, which would otherwise give back a reference the slot never
  // took.
  a->length = 0;
  array_release(a);
}

}  // namespace
