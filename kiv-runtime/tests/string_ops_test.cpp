/*
 * Checks the string operations against tables of literal inputs and results, with UTF-8 written as
 * byte escapes so that offsets can be counted by hand. Two units of measure run through the cases:
 * length, byte access, forward search and start offsets are in bytes, while character access and
 * the results of backward search are in code points. Results are held by owning wrappers or turned
 * into text by helpers before they are compared. The long-string test also asks for positions in
 * many orders and over several strings, to show that what is remembered about one string does not
 * leak into another answer.
 */
#include <vector>

#include "data_test_support.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

// The text has 5 bytes but 4 code points, so index -1 is the two-byte last character and index 4
// is already out of range. Out of range gives -1 for a code and an empty string for a character.
TEST(StringOps, MeasureAndIndexInBytesAndCodePoints) {
  OwnedString cafe("caf\xC3\xA9");
  EXPECT_EQ(kiv_string_length(cafe.get()), 5u);
  EXPECT_EQ(take_text(kiv_string_char_at(cafe.get(), -1)), "\xC3\xA9");
  EXPECT_EQ(kiv_string_char_code(cafe.get(), -1), 233);
  EXPECT_EQ(kiv_string_char_code(cafe.get(), 4), -1);
  EXPECT_EQ(kiv_string_char_code(cafe.get(), -5), -1);
  EXPECT_EQ(take_text(kiv_string_char_at(cafe.get(), 9)), "");
  struct Case {
    int32_t index, expected;
  } bytes[] = {{0, 'c'}, {4, 0xA9}, {-1, -1}, {5, -1}};
  for (const auto& c : bytes) EXPECT_EQ(kiv_string_byte_at(cafe.get(), c.index), c.expected) << c.index;
  EXPECT_EQ(kiv_string_byte_at(nullptr, 0), -1);
}

// A long text of every width of code point and a stray continuation byte,
// each unit's value and bytes listed as a walk from the start reads them.
struct Units {
  std::string text;
  // Entry i here and in bytes describes the same code point, so the size of either is the length
  // in code points.
  std::vector<int32_t> codes;
  std::vector<std::string> bytes;
};

// Builds 6000 bytes in either variant. One round of five units takes 11 bytes in the first order
// and 15 in the second, which gives 2733 and 2004 units.
Units long_text(int variant) {
  static const struct {
    const char* bytes;
    int32_t code;
  } kinds[] = {{"a", 'a'}, {"\xC3\xA9", 0xE9}, {"\xE2\x82\xAC", 0x20AC}, {"\xF0\x9F\x98\x80", 0x1F600}, {"\xA9", 0xA9}};
  Units u;
  // Appends to all three members together, which keeps them in step.
  auto add = [&u](const char* bytes, int32_t code) {
    u.text += bytes;
    u.codes.push_back(code);
    u.bytes.push_back(bytes);
  };
  // The second variant is denser in wide units, so the same index lies at another offset.
  static const int orders[2][5] = {{0, 1, 2, 3, 4}, {3, 3, 1, 4, 3}};
  // Stopping at 5990 leaves room for the widest unit: the text can reach 5993 at most, and
  // single-byte letters then fill it up to exactly 6000. Both variants thus have the same byte
  // length and end in "a".
  for (int i = 0; u.text.size() < 5990; ++i) add(kinds[orders[variant][i % 5]].bytes, kinds[orders[variant][i % 5]].code);
  while (u.text.size() < 6000) add("a", 'a');
  // The text ends in padding, which the search for the last "a" below depends on.
  return u;
}

// A long string keeps where its code points lie, so that a walk by index, in
// either direction and over two texts in turn, takes a step per call. Every
// answer is still that of a walk from the start, in any order of asking, and a
// string made where a freed one lay is read as itself.
TEST(StringOps, IndexingALongStringInAnyOrderAgreesWithAWalkFromTheStart) {
  const Units u = long_text(0);
  OwnedString s(u.text);
  // Counts code points, not bytes; the index arithmetic below is in this unit.
  const auto n = static_cast<int32_t>(u.codes.size());
  // Checks the code and the text at one index against the list. A negative index is turned into
  // its position from the front for the lookup, but is passed to the runtime as it is.
  auto expect_unit = [&](const OwnedString& str, const Units& units, int32_t index) {
    const int32_t at = index < 0 ? index + int32_t(units.codes.size()) : index;
    EXPECT_EQ(kiv_string_char_code(str.get(), index), units.codes[size_t(at)]) << index;
    EXPECT_EQ(take_text(kiv_string_char_at(str.get(), index)), units.bytes[size_t(at)]) << index;
  };
  for (int32_t i = 0; i < n; ++i) expect_unit(s, u, i);
  for (int32_t i = n; i-- > 0;) expect_unit(s, u, i);
  for (int32_t i = -1; i >= -n; --i) expect_unit(s, u, i);
  // Jumps instead of stepping: with 2733 units the indices run 0, 170, 340 and so on, wrapping
  // round at the end. The product stays well within 32 bits.
  for (int32_t i = 0; i < n; i += 97) expect_unit(s, u, (i * 7919) % n);
  // One past the end, further past it, and one before the first unit counted from the end.
  for (int32_t out : {n, n + 5, -n - 1}) {
    EXPECT_EQ(kiv_string_char_code(s.get(), out), -1) << out;
    EXPECT_EQ(take_text(kiv_string_char_at(s.get(), out)), "") << out;
  }
  // A valid index must still be answered correctly after the failed lookups.
  EXPECT_EQ(kiv_string_char_code(s.get(), n / 2), u.codes[size_t(n / 2)]);

  // Each unit, searched for backwards from its own offset, is found where it
  // starts, as a code-point index.
  std::vector<int32_t> starts;
  // Sums the unit sizes into byte offsets, because the backward search takes its start in bytes
  // while its result is in code points.
  for (int32_t i = 0, at = 0; i < n; at += int32_t(u.bytes[size_t(i)].size()), ++i) starts.push_back(at);
  for (int32_t i = n; i-- > 0;) {
    OwnedString unit(u.bytes[size_t(i)]);
    // The start offset is the latest place where a match may begin, so a unit searched for from
    // its own offset must find itself and not an earlier copy.
    EXPECT_EQ(kiv_string_last_index_of_from(s.get(), unit.get(), starts[size_t(i)]), i) << i;
  }
  OwnedString last("a");
  EXPECT_EQ(kiv_string_last_index_of(s.get(), last.get()), n - 1);

  // Two texts read side by side, each at its own offsets.
  const Units other = long_text(1);
  OwnedString t(other.text);
  for (int32_t i = 0; i < int32_t(other.codes.size()); ++i) {
    // Switches string on every step, so a position kept for one must not be used for the other.
    // Index 1 lies at byte 1 in the first text but at byte 4 in the second.
    expect_unit(s, u, i % n);
    expect_unit(t, other, i);
  }

  // The same length, other units, at the address of the freed one: strings
  // are made until the allocator gives that block back.
  ASSERT_EQ(other.text.size(), u.text.size());
  // Kept for comparing addresses; it is not read through after the string has been freed.
  const KivString* freed = s.get();
  s = OwnedString();
  // Holds on to the strings made so far, so that each new one needs another block until the freed
  // one comes back.
  std::vector<OwnedString> made;
  while (made.size() < 10000 && (made.empty() || made.back().get() != freed)) made.emplace_back(other.text);
  // Reusing the address is up to the allocator, so missing it is logged and does not fail the
  // test.
  if (made.back().get() != freed) GTEST_LOG_(INFO) << "no string was made at the freed one's address";
  // Starts in the middle, where positions left over from the old text would show: index 1366 lies
  // at byte 3004 in the first text and at byte 4099 in this one.
  for (int32_t i = n / 2; i < int32_t(other.codes.size()); ++i) expect_unit(made.back(), other, i);
}

TEST(StringOps, CompareAndTest) {
  struct Case {
    const char *a, *b;
    // Compared exactly, so the result has to be -1 or 1 and not just carry the right sign. Bytes
    // compare as unsigned: 0xC3 sorts after "e", which a signed comparison would reverse.
    int cmp;
    bool starts, ends, contains;
  } cases[] = {
      {"ab", "abc", -1, false, false, false},    {"b", "abc", 1, false, false, false},
      {"abc", "", 1, true, true, true},          {"abc", "bc", -1, false, true, true},
      {"\xC3\xA9", "e", 1, false, false, false},
  };
  for (const auto& c : cases) {
    OwnedString a(c.a), b(c.b);
    EXPECT_EQ(kiv_string_cmp(a.get(), b.get()), c.cmp) << c.a << " " << c.b;
    EXPECT_EQ(kiv_string_starts_with(a.get(), b.get()), c.starts) << c.a << " " << c.b;
    EXPECT_EQ(kiv_string_ends_with(a.get(), b.get()), c.ends) << c.a << " " << c.b;
    EXPECT_EQ(kiv_string_contains(a.get(), b.get()), c.contains) << c.a << " " << c.b;
  }
  OwnedString x("x");
  // Two null strings are equal, while null and a real string are not.
  EXPECT_TRUE(kiv_string_eq(nullptr, nullptr));
  EXPECT_FALSE(kiv_string_eq(x.get(), nullptr));
}

TEST(StringOps, Search) {
  OwnedString eel("\xC3\xA9\xC3\xA9l"), l("l"), abcabc("abcabc"), bc("bc"), empty("");
  // The two directions answer in different units for the same "l": byte offset 4 going forward,
  // code-point index 2 going backward. An empty needle is found at the very end going backward,
  // which is 3 code points.
  EXPECT_EQ(kiv_string_index_of(eel.get(), l.get()), 4);
  EXPECT_EQ(kiv_string_last_index_of(eel.get(), l.get()), 2);
  EXPECT_EQ(kiv_string_last_index_of(eel.get(), empty.get()), 3);
  EXPECT_EQ(kiv_string_index_of(abcabc.get(), empty.get()), 0);
  struct From {
    // A negative start acts as 0 in the forward search. From 2 the match at 1 is passed over and
    // the one at 4 is found, and from 5 there is none left.
    int32_t from, expected;
  } index_from[] = {{-5, 1}, {2, 4}, {5, -1}, {6, -1}};
  for (const auto& c : index_from)
    EXPECT_EQ(kiv_string_index_of_from(abcabc.get(), bc.get(), c.from), c.expected) << c.from;
  // An empty needle matches at the end of the text, offset 6, but not beyond it.
  EXPECT_EQ(kiv_string_index_of_from(abcabc.get(), empty.get(), 6), 6);
  EXPECT_EQ(kiv_string_index_of_from(abcabc.get(), empty.get(), 7), -1);
  // The start is the last offset where a match may begin: 2 still allows the match at 1, while 0
  // allows none. A start past the end is cut back to it, and a negative one finds nothing.
  From last_from[] = {{2, 1}, {-1, -1}, {0, -1}, {6, 4}, {100, 4}};
  for (const auto& c : last_from)
    EXPECT_EQ(kiv_string_last_index_of_from(abcabc.get(), bc.get(), c.from), c.expected) << c.from;
  OwnedString prefix("\xC3\xA9\xC3\xA9x\xC3\xA9x"), xs("x");
  // Byte 7 is where the second "x" begins, and four code points come before it, so the answer is
  // 4.
  EXPECT_EQ(kiv_string_last_index_of_from(prefix.get(), xs.get(), 7), 4);
}

TEST(StringOps, SliceRepeatConcat) {
  OwnedString hello("hello");
  struct Case {
    // Negative bounds count from the end, and both are then clamped to the text: -3 to -1 is 2 to
    // 4, "ll". An end before the start gives an empty string, as with 1 to -100, where the end
    // becomes 0.
    int32_t start, end;
    const char* expected;
  } cases[] = {{0, -1, "hell"}, {2, 100, "llo"}, {3, 1, ""}, {-3, -1, "ll"}, {-100, 2, "he"}, {1, -100, ""}};
  for (const auto& c : cases) EXPECT_EQ(take_text(kiv_string_slice(hello.get(), c.start, c.end)), c.expected);
  OwnedString ab("ab");
  EXPECT_EQ(take_text(kiv_string_repeat(ab.get(), 3)), "ababab");
  // A negative count gives an empty string, not a fault.
  EXPECT_EQ(take_text(kiv_string_repeat(ab.get(), -2)), "");
  EXPECT_EQ(take_text(kiv_string_concat(ab.get(), hello.get())), "abhello");
  const KivString* parts[] = {ab.get(), hello.get(), ab.get()};
  EXPECT_EQ(take_text(kiv_string_build_n(parts, 3)), "abhelloab");
}

TEST(StringOps, LengthLimitsFaultBeforeAllocating) {
  // A header claiming a huge length is enough: only the lengths are read.
  KivString big{1, 0xFFFFFFFFu, 0};
  // The smallest length that overflows when added to big: the sum is 2^32, which would wrap to 0
  // in 32 bits and look like a tiny string.
  KivString one{1, 1, 0};
  EXPECT_EQ(fault_of([&] { kiv_string_concat(&big, &one); }),
            "string concatenation overflow: combined length exceeds 4 GB");
  const KivString* parts[] = {&big, &one};
  EXPECT_EQ(fault_of([&] { kiv_string_build_n(parts, 2); }), "string build_n overflow: combined length exceeds 4 GB");
  ArrayHeader* a = kiv_array_alloc(2);
  for (KivString* s : {&big, &one}) {
    uint64_t p = ptr_payload(s);
    kiv_array_push(a, &p, KIV_TAG_STRING);
  }
  // The separator counts towards the total as well, so the join adds one more byte to a sum that
  // is already too large.
  EXPECT_EQ(fault_of([&] { kiv_string_join(a, &one); }), "string join overflow: combined length exceeds 4 GB");
  kiv_array_free(a);
}

TEST(StringOps, ReplaceSplitJoin) {
  struct Replace {
    // Both columns replace every match, from left to right and without overlap, so "aaa" becomes
    // "ba". They differ for an empty pattern: replace inserts at each code-point boundary, ends
    // included, and replace_all returns the text unchanged.
    const char *s, *pattern, *rep, *replaced, *replaced_all;
  } replaces[] = {
      {"aXbX", "X", "-", "a-b-", "a-b-"},
      {"ab", "", "-", "-a-b-", "ab"},
      {"aaa", "aa", "b", "ba", "ba"},
      {"\xC3\xA9t\xC3\xA9", "", ".", ".\xC3\xA9.t.\xC3\xA9.", "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : replaces) {
    OwnedString s(c.s), p(c.pattern), r(c.rep);
    EXPECT_EQ(take_text(kiv_string_replace(s.get(), p.get(), r.get())), c.replaced) << c.s;
    EXPECT_EQ(take_text(kiv_string_replace_all(s.get(), p.get(), r.get())), c.replaced_all) << c.s;
  }
  struct Split {
    // Pieces are given as JSON text, which makes empty ones visible. A separator at the end leaves
    // an empty last piece, and an empty separator splits between code points with an empty piece
    // at both ends.
    const char *s, *sep, *pieces;
  } splits[] = {
      {"a,b,c", ",", "[\"a\",\"b\",\"c\"]"},
      {"", ",", "[\"\"]"},
      {"a,", ",", "[\"a\",\"\"]"},
      {"abc", "", "[\"\",\"a\",\"b\",\"c\",\"\"]"},
      {"", "", "[\"\",\"\"]"},
      {"x::y::", "::", "[\"x\",\"y\",\"\"]"},
      {"\xC3\xA9\xC3\xA8", "", "[\"\",\"\xC3\xA9\",\"\xC3\xA8\",\"\"]"},
  };
  for (const auto& c : splits) {
    OwnedString s(c.s), sep(c.sep);
    OwnedArray parts(kiv_string_split(s.get(), sep.get()));
    EXPECT_EQ(shown(parts.get()), c.pieces) << c.s;
    OwnedString joined(kiv_string_join_arr(parts.get(), sep.get()));
    // For a separator that is not empty, joining the pieces must give back the original text.
    if (*c.sep) {
      EXPECT_EQ(joined.view(), c.s);
    }
  }
  OwnedArray with_null(kiv_array_alloc(3));
  push_string(with_null.get(), "a");
  uint64_t zero = 0;
  // A null element joins as an empty piece and keeps its separators, hence the two dashes in
  // "a--b".
  kiv_array_push(with_null.get(), &zero, KIV_TAG_NULL);
  push_string(with_null.get(), "b");
  OwnedString dash("-");
  EXPECT_EQ(take_text(kiv_string_join(with_null.get(), dash.get())), "a--b");
  OwnedArray none(kiv_array_alloc(0));
  EXPECT_EQ(take_text(kiv_string_join(none.get(), dash.get())), "");
}

TEST(StringOps, CaseMappingAndTrim) {
  struct Case {
    // Mappings may change the length, as sharp s becomes "SS", and lowercase sigma depends on
    // whether a letter follows. Some literals are split after an escape because the next letter,
    // "e" or "b", would otherwise be read as another hex digit.
    const char *s, *upper, *lower;
  } cases[] = {
      {"stra\xC3\x9F"
       "e",
       "STRASSE",
       "stra\xC3\x9F"
       "e"},
      {"Hello, World", "HELLO, WORLD", "hello, world"},
      {"\xCE\x9F\xCE\xA3", "\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},        // final sigma
      {"\xCE\xA3\xCE\x9F", "\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF"},        // initial sigma
      {"\xCE\x9F\xCE\xA3 x", "\xCE\x9F\xCE\xA3 X", "\xCE\xBF\xCF\x82 x"},  // sigma before a space
      {"\xC4\xB0", "\xC4\xB0", "i\xCC\x87"},                               // dotted capital I
      {"\xEF\xAC\x81", "FI", "\xEF\xAC\x81"},                              // ligature fi
      {"\xD0\x9F\xD1\x80\xD0\xB8", "\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},
      {"a\xFF"
       "b",
       "A\xFF"
       "B",
       "a\xFF"
       "b"},  // bad byte kept
  };
  for (const auto& c : cases) {
    OwnedString s(c.s);
    EXPECT_EQ(take_text(kiv_string_to_upper(s.get())), c.upper) << c.s;
    EXPECT_EQ(take_text(kiv_string_to_lower(s.get())), c.lower) << c.s;
  }
  // Surrounds "x y" with ASCII and Unicode white space, an ideographic space in front and a
  // no-break space behind. The space inside the text must survive each trim.
  OwnedString padded("\t\n\xE3\x80\x80 x y \xC2\xA0\r");
  EXPECT_EQ(take_text(kiv_string_trim(padded.get())), "x y");
  EXPECT_EQ(take_text(kiv_string_trim_start(padded.get())), "x y \xC2\xA0\r");
  EXPECT_EQ(take_text(kiv_string_trim_end(padded.get())), "\t\n\xE3\x80\x80 x y");
  OwnedString blank("\t\n\xE3\x80\x80"), empty(""), zwsp("\xE2\x80\x8B");
  EXPECT_TRUE(kiv_string_is_blank(blank.get()));
  // An empty string counts as blank.
  EXPECT_TRUE(kiv_string_is_blank(empty.get()));
  EXPECT_FALSE(kiv_string_is_blank(zwsp.get()));  // zero width space is no White_Space
}

TEST(StringOps, Utf8Conversions) {
  struct Code {
    // Surrogates, negative numbers and values above 0x10FFFF are not encodable characters and give
    // an empty string.
    int32_t code;
    const char* text;
  } codes[] = {{65, "A"}, {0xE9, "\xC3\xA9"}, {0x1F600, "\xF0\x9F\x98\x80"}, {0xD800, ""}, {-1, ""}, {0x110000, ""}};
  for (const auto& c : codes) EXPECT_EQ(take_text(kiv_string_from_char_code(c.code)), c.text) << c.code;

  // Invalid code points are left out one by one, so the valid 72 and 105 around them still give
  // "Hi".
  OwnedArray points(i32_array({72, -1, 0xDFFF, 105}));
  EXPECT_EQ(take_text(kiv_string_from_code_points(points.get())), "Hi");
  OwnedArray tagged(tagged_ints({72, 105}));
  // Wraps the array in a box on the stack that borrows the payload; tagged stays the owner. The
  // conversion accepts a boxed array as well as a bare one.
  TaggedVal box{KIV_TAG_ARRAY, {}, ptr_payload(tagged.get())};
  EXPECT_EQ(take_text(kiv_string_from_code_points(&box)), "Hi");
  EXPECT_EQ(take_text(kiv_string_from_code_points(nullptr)), "");
  // A Null element is skipped, not written as a NUL byte.
  OwnedArray with_null(tagged_ints({72}));
  uint64_t null_word = 0, i = 105;
  kiv_array_push(with_null.get(), &null_word, KIV_TAG_NULL);
  kiv_array_push(with_null.get(), &i, KIV_TAG_INT32);
  EXPECT_EQ(take_text(kiv_string_from_code_points(with_null.get())), "Hi");

  struct Bytes {
    // The failing inputs are a lead byte without its continuation, an encoded surrogate and a
    // sequence cut short. An empty array is valid and gives an empty string.
    std::vector<uint8_t> bytes;
    const char* result;
  } inputs[] = {
      {{0xC3, 0xA9}, "\"\xC3\xA9\""},
      {{}, "\"\""},
      {{0xC3, 0x28}, "{\"type\":\"error\",\"message\":\"fromUtf8: invalid UTF-8 byte sequence\"}"},
      {{0xED, 0xA0, 0x80}, "{\"type\":\"error\",\"message\":\"fromUtf8: invalid UTF-8 byte sequence\"}"},
      {{0xF0, 0x9F, 0x98}, "{\"type\":\"error\",\"message\":\"fromUtf8: invalid UTF-8 byte sequence\"}"},
  };
  for (const auto& c : inputs) {
    OwnedArray a(kiv_flat_array_alloc_u8(c.bytes.size()));
    for (uint8_t b : c.bytes) kiv_flat_array_push_u8(a.get(), b);
    OwnedVal r(kiv_string_from_utf8(a.get()));
    EXPECT_EQ(shown(r.get()), c.result);
  }
  // Null is not treated as empty here: it gives an error value with a message of its own.
  OwnedVal null_err(kiv_string_from_utf8(nullptr));
  EXPECT_EQ(shown(null_err.get()), "{\"type\":\"error\",\"message\":\"fromUtf8: null byte array\"}");

  OwnedString s("h\xC3\xA9");
  OwnedArray bytes(kiv_string_utf8_bytes(s.get()));
  EXPECT_EQ(bytes->elem_kind, KIV_TAG_UINT8);
  EXPECT_EQ(shown(bytes.get()), "[104,195,169]");
  // Going the other way, a null string gives a real, empty array with room for four elements.
  OwnedArray none(kiv_string_utf8_bytes(nullptr));
  EXPECT_EQ(none->length, 0u);
  EXPECT_EQ(none->capacity, 4u);
  // Unlike the checked conversion above, building from raw bytes keeps the invalid 0xFF as it is.
  EXPECT_EQ(take_text(kiv_string_from_bytes(reinterpret_cast<const uint8_t*>("\xFFz"), 2)), "\xFFz");
}

}  // namespace
