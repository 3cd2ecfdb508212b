/*
 * Checks the common library through its public functions, mostly with tables of inputs and
 * expected results. The UTF-8 and SourceText tests place odd bytes around the word, buffer and
 * block boundaries where the fast paths change over, and compare the result with one built by hand
 * or by a simpler route. The pool and container tests grow, move and shrink their objects and then
 * read the data again, so that a stale pointer or a lost entry shows up as a wrong value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kiv/common/diagnostic.hpp"
#include "kiv/common/edit_distance.hpp"
#include "kiv/common/huge_pages.hpp"
#include "kiv/common/num_suffix.hpp"
#include "kiv/common/plain_vector.hpp"
#include "kiv/common/source_text.hpp"
#include "kiv/common/span.hpp"
#include "kiv/common/string_pool.hpp"
#include "kiv/common/unicode.hpp"
#include "kiv/common/utf8.hpp"

namespace kiv {
namespace {

TEST(Span, ToJoinsSpansOfOneFileOnly) {
  EXPECT_EQ((Span{0, 5, 9}.to(Span{0, 2, 6})), (Span{0, 2, 9}));
  EXPECT_EQ((Span{0, 2, 3}.to(Span{0, 7, 8})), (Span{0, 2, 8}));
  // Spans of different files cannot be joined, so the left one comes back unchanged.
  EXPECT_EQ((Span{1, 5, 9}.to(Span{0, 0, 20})), (Span{1, 5, 9}));
  EXPECT_EQ(debug_string(Span{0, 4, 9}), "Span { file_id: 0, start: 4, end: 9 }");
}

TEST(NumSuffix, ParsesOnlyTheExactLowerCaseSpellings) {
  struct Case {
    std::string text;
    std::optional<NumSuffix> expected;
  };
  // The failing cases cover wrong case, a cut-off spelling, empty text, an unsupported width and a
  // text longer than the three characters the wide parser accepts.
  const std::vector<Case> cases = {
      {"i8", NumSuffix::I8},   {"i16", NumSuffix::I16}, {"i32", NumSuffix::I32}, {"i64", NumSuffix::I64},
      {"u8", NumSuffix::U8},   {"u16", NumSuffix::U16}, {"u32", NumSuffix::U32}, {"u64", NumSuffix::U64},
      {"f32", NumSuffix::F32}, {"f64", NumSuffix::F64}, {"I32", std::nullopt},   {"i", std::nullopt},
      {"", std::nullopt},      {"f16", std::nullopt},   {"i640", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_num_suffix(c.text), c.expected) << c.text;
    // Widening char by char is enough because the cases are all ASCII; it sends each one through
    // the UTF-32 overload as well.
    std::u32string wide(c.text.begin(), c.text.end());
    EXPECT_EQ(parse_num_suffix(std::u32string_view(wide)), c.expected) << c.text;
  }
  EXPECT_EQ(num_suffix_name(NumSuffix::U64), "U64");
  // Having no suffix must survive packing, so it needs a packed value distinct from the ten real
  // ones.
  EXPECT_EQ(unpack_num_suffix(pack_num_suffix(std::nullopt)), std::nullopt);
  EXPECT_EQ(pack_num_suffix(NumSuffix::F64), 9);
}

TEST(EditDistance, CountsCodePoints) {
  struct Case {
    std::string a, b;
    std::size_t expected;
  };
  // The umlaut is two bytes but one edit, and the emoji is four bytes but one edit. Swapping ab to
  // ba costs 2 because there is no transposition step.
  const std::vector<Case> cases = {
      {"", "abc", 3},          {"abc", "", 3},           {"abc", "abc", 0}, {"ab", "ba", 2},
      {"\u00e4", "a", 1},      {"kitten", "sitting", 3}, {"Foo", "foo", 1}, {"lenght", "length", 2},
      {"\U0001F600x", "x", 1}, {"flaw", "lawn", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(edit_distance(c.a, c.b), c.expected) << c.a << " / " << c.b;
    // The distance is symmetric, so swapping the arguments also swaps which text forms the rows of
    // the table.
    EXPECT_EQ(edit_distance(c.b, c.a), c.expected) << c.b << " / " << c.a;
  }
}

TEST(Diagnostic, BuildersChainAndReplaceTheHint) {
  Diagnostic d = Diagnostic::error("bad", Span{0, 1, 2});
  EXPECT_EQ(d.severity, Severity::Error);
  EXPECT_TRUE(d.related.empty());
  EXPECT_FALSE(d.hint);
  EXPECT_FALSE(d.detail);
  // d is an lvalue, so the first call copies it; the rest of the chain works on temporaries. The
  // second hint must replace the first while the note stays.
  Diagnostic e = d.with_hint("first").with_note(Span{0, 3, 4}, "here").with_hint("second");
  EXPECT_EQ(e.hint, "second");
  ASSERT_EQ(e.related.size(), 1u);
  EXPECT_EQ(e.related[0].text, "here");
  EXPECT_FALSE(d.hint) << "the const builder leaves the original alone";
  EXPECT_TRUE(Diagnostic::warning("w", Span{}).is_warning());
  // A severity outside the enumerators is expected to count as a warning, not as an error.
  Diagnostic odd = d;
  odd.severity = static_cast<Severity>(7);
  EXPECT_TRUE(odd.is_warning());
}

TEST(Utf8, RoundTripsAndReplacesInvalidBytes) {
  // One character of each encoded length, from one byte to four.
  const std::string text = "a\u00e4\u20ac\U0001F600";
  EXPECT_EQ(decode_utf8(text), U"a\u00e4\u20ac\U0001F600");
  EXPECT_EQ(encode_utf8(decode_utf8(text)), text);
  struct Case {
    std::string bytes;
    std::u32string chars;
  };
  // The number of U+FFFD matters. E0 A0 is a good start cut short and gives one, while F8 cannot
  // lead, so it and its four followers give one each. The literal before the letter a is split
  // because a hex escape would swallow that letter.
  const std::vector<Case> cases = {
      {"\x80", U"\uFFFD"},
      {"\xC2", U"\uFFFD"},
      {"\xC2"
       "a",
       U"\uFFFDa"},
      {"\xE0\x80\x80", U"\uFFFD\uFFFD\uFFFD"},  // overlong: the lead cannot take 0x80
      {"\xE0\xA0", U"\uFFFD"},
      {"\xF0\x90\x80"
       "x",
       U"\uFFFDx"},
      {"\xF8\x88\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {std::string("\0", 1), std::u32string(1, U'\0')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8(c.bytes), c.chars) << ::testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, ATailAfterAFullBlockOfAsciiStaysInBounds) {
  // A run of ASCII that fills the internal block exactly, then one more
  // character of each kind; an ASan build caught the write past the block.
  for (std::size_t run : {1016u, 1023u, 1024u, 1025u, 2048u}) {
    // 1016 leaves exactly the eight free slots the decoder asks for, 1024 fills its buffer, 1023
    // and 1025 lie on either side, and 2048 fills it twice.
    for (const auto& [tail, chars] : std::vector<std::pair<std::string, std::u32string>>{
             {"", U""}, {"a", U"a"}, {"\n", U"\n"}, {"\u00e4", U"\u00e4"}, {"\xFF", U"\uFFFD"}}) {
      std::string text = std::string(run, 'a') + tail;
      std::u32string expected = std::u32string(run, U'a') + chars;
      std::vector<uint32_t> newlines;
      EXPECT_EQ(decode_utf8(text), expected) << run << " + " << ::testing::PrintToString(tail);
      // The overload that records newlines is a separate instantiation with an extra exit from the
      // fast loop, so it is checked on the same input.
      EXPECT_EQ(decode_utf8(text, newlines), expected) << run << " + " << ::testing::PrintToString(tail);
    }
  }
}

TEST(Utf8, LongMixedTextMatchesAPlainDecodeAndRecordsNewlines) {
  // Long enough to cross every internal block boundary, with every byte class.
  std::string text(3000, 'x');
  // The expected text grows beside the input by hand, so no decoder is involved in making it.
  std::u32string expected(3000, U'x');
  for (int i = 0; i < 5000; ++i) {
    switch (i % 7) {
      case 0:
        text += "abcdefghij";
        expected += U"abcdefghij";
        break;
      case 1:
        text += "\n";
        expected += U"\n";
        break;
      case 2:
        text += "\u00e4";
        expected += U"\u00e4";
        break;
      case 3:
        text += "\xFF";
        expected += U"\uFFFD";
        break;
      case 4:
        // The newline is the eighth byte of this piece, after seven plain ones.
        text += "0123456\n89";
        expected += U"0123456\n89";
        break;
      case 5:
        text += "\U0001F600";
        expected += U"\U0001F600";
        break;
      // The changing number of spaces shifts later pieces against the eight-byte words, so that
      // special bytes land at varying offsets.
      default: text += std::string(i % 23, ' '); expected += std::u32string(i % 23, U' ');
    }
  }
  std::vector<uint32_t> newlines;
  EXPECT_EQ(decode_utf8(text, newlines), expected);
  EXPECT_EQ(decode_utf8(text), expected);
  // Newline positions count characters, not bytes; the two differ after the first umlaut.
  std::vector<uint32_t> want;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == U'\n') want.push_back(static_cast<uint32_t>(i));
  }
  EXPECT_EQ(newlines, want);
}

TEST(Utf8, ChecksFindTheOddByteAtAnyPlaceInAWord) {
  // The checks skip eight ASCII bytes at a time; the odd byte may sit anywhere.
  for (std::size_t run = 0; run < 18; ++run) {
    // Runs of 0 to 17 put the odd byte at each offset of a word, with up to two whole words before
    // it.
    const std::string ascii(run, 'a');
    SCOPED_TRACE(run);
    EXPECT_TRUE(is_ascii(ascii));
    EXPECT_TRUE(is_valid_utf8(ascii));
    EXPECT_FALSE(is_ascii(ascii + "\u00e4" + ascii));
    EXPECT_TRUE(is_valid_utf8(ascii + "\u00e4" + ascii));
    EXPECT_FALSE(is_valid_utf8(ascii + "\xFF" + ascii));
    // A three-byte sequence that ends after two bytes, so the length check has to catch it.
    EXPECT_FALSE(is_valid_utf8(ascii + "\xE2\x82"));
    // ED A0 80 would spell the surrogate U+D800, which the narrowed second-byte range rejects.
    EXPECT_FALSE(is_valid_utf8(ascii + "\xED\xA0\x80" + ascii));
  }
}

TEST(Utf8, OneCharacterAtATimeDecodesAsTheWholeText) {
  // Valid characters of each length alternate with stray bytes, cut-off sequences, a surrogate and
  // a value above U+10FFFF; the last byte is a lead with nothing after it.
  const std::string text = "a\u00e4\xFF\xE2\x82x\xED\xA0\x80\U0001F600\xF0\x9F\x98\xC0\xAF\u20ac\xF4\x90\x80\x80z\xE2";
  std::u32string stepped;
  // The call sets length before the loop step adds it. It is at least 1, so the loop moves on even
  // over invalid bytes.
  for (std::size_t at = 0, length = 0; at < text.size(); at += length) stepped += decode_utf8_at(text, at, length);
  EXPECT_EQ(stepped, decode_utf8(text));
}

TEST(SourceText, AddressesCharactersWithoutADecodedCopy) {
  // Every character index maps to its byte and back, across the 64-byte and
  // 64-character steps of the index; invalid input is read as its repair.
  std::string mixed;
  // Mixes widths of one to four bytes, so byte and character positions drift apart and the two
  // tables' steps fall at different places.
  for (int i = 0; i < 400; ++i)
    mixed += i % 5 == 0 ? "\u00e4" : i % 7 == 0 ? "\U0001F600" : i % 11 == 0 ? "\u4e00" : "ab";
  const std::vector<std::string> texts = {"", "plain ascii\n", mixed,
                                          "a\xFF"
                                          "b\xE2\x82x\xED\xA0\x80",
                                          mixed + "\xC0"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text.substr(0, 40)));
    const std::u32string chars = decode_utf8(text);
    // Encoding the decoded text gives the repaired bytes that SourceText is expected to expose.
    const std::string repaired = encode_utf8(chars);
    SourceText source(text);
    ASSERT_EQ(source.char_count(), chars.size());
    EXPECT_EQ(source.bytes(), repaired);
    // The index one past the last character maps to the end of the bytes; for the empty text both
    // are 0.
    EXPECT_EQ(source.byte_of(source.char_count()), repaired.size());
    // Walks the repaired text by lead-byte lengths, an independent source for the byte at which
    // each character begins.
    std::size_t byte = 0;
    for (uint32_t i = 0; i < chars.size(); ++i) {
      ASSERT_EQ(source.byte_of(i), byte) << i;
      ASSERT_EQ(source.char_of(byte), i) << i;
      ASSERT_EQ(source.at(i), chars[i]) << i;
      byte += utf8_length(static_cast<unsigned char>(repaired[byte]));
    }
    EXPECT_EQ(source.char_of(repaired.size()), chars.size());
  }
  // A moved value keeps addressing its own repaired copy.
  SourceText moved = SourceText(std::string_view("x\xFFy"));
  SourceText other = std::move(moved);
  // The repair turns one bad byte into three, so y is still character 2 but now sits at byte 4.
  EXPECT_EQ(other.bytes(), "x\uFFFDy");
  EXPECT_EQ(other.at(2), U'y');
}

TEST(Unicode, PropertiesComeFromTheCharacterDatabase) {
  // The samples lie outside ASCII, where a simple range check on letters or digits would give
  // wrong answers.
  EXPECT_TRUE(is_alphabetic(U'\u00e4'));
  EXPECT_TRUE(is_alphabetic(U'\u4e2d'));
  EXPECT_FALSE(is_alphabetic(U'\u2192'));
  EXPECT_TRUE(is_white_space(U'\u00a0'));
  EXPECT_TRUE(is_white_space(U'\u3000'));
  EXPECT_FALSE(is_white_space(U'x'));
  EXPECT_TRUE(is_numeric_category(U'\u0661'));  // Nd
  EXPECT_TRUE(is_numeric_category(U'\u2163'));  // Nl
  EXPECT_TRUE(is_numeric_category(U'\u00bd'));  // No
  EXPECT_FALSE(is_numeric_category(U'a'));
  EXPECT_TRUE(is_uppercase(U'\u00c4'));
  EXPECT_FALSE(is_uppercase(U'\u00e4'));
}

TEST(StringPool, ViewsSurviveGrowthMovesAndAbsorption) {
  StringPool pool;
  std::string_view first = pool.intern("first");
  std::vector<std::string_view> many;
  // These take about 79 KB, nearly five of the pool's 16 KiB blocks, so first must stay put while
  // blocks are added.
  for (int i = 0; i < 5000; ++i) many.push_back(pool.store("text number " + std::to_string(i)));
  std::string big(100000, 'x');
  std::string_view large = pool.store(big);
  // Equal data pointers show that interning found the stored copy instead of making a second one.
  EXPECT_EQ(pool.intern("first").data(), first.data());
  StringPool other;
  std::string_view theirs = other.intern("theirs");
  // Absorbing takes over the other pool's blocks, which keeps its views alive; its table entries
  // are dropped, so its texts are not known to this pool's intern.
  pool.absorb(std::move(other));
  StringPool moved = std::move(pool);
  EXPECT_EQ(first, "first");
  EXPECT_EQ(many[4999], "text number 4999");
  EXPECT_EQ(large, big);
  EXPECT_EQ(theirs, "theirs");
}

// Numbers follow first interning, also across table growth and interleaved
// stores; a long text (a block of its own) keeps its number too.
TEST(StringPool, InternedTextsAreNumberedInFirstSeenOrder) {
  StringPool pool;
  // Empty text is never entered in the table and uses up no number, so the first name below still
  // gets 0.
  EXPECT_FALSE(pool.intern_numbered("").fresh);
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) texts.push_back("name" + std::to_string(i));
  texts.push_back(std::string(10000, 'y'));
  // 3001 texts double the table from 256 slots to 8192, since it is kept at most half full.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    StringPool::Numbered n = pool.intern_numbered(texts[i]);
    EXPECT_TRUE(n.fresh);
    EXPECT_EQ(n.number, i);
    // A plain store adds bytes but no table entry, so it must not advance the numbering.
    pool.store("between");
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    StringPool::Numbered again = pool.intern_numbered(texts[i]);
    EXPECT_FALSE(again.fresh);
    EXPECT_EQ(again.number, i);
    EXPECT_EQ(again.text, texts[i]);
    EXPECT_EQ(again.text.data(), pool.intern(texts[i]).data());
  }
}

// Room made after some texts are in keeps them found under their numbers.
TEST(StringPool, ReserveKeepsWhatIsInterned) {
  StringPool pool;
  for (int i = 0; i < 300; ++i) pool.intern("early" + std::to_string(i));
  // The 300 texts sit in 1024 slots; this raises the table to 131072, the first doubling that
  // holds twice 50000, and each entry must be placed again.
  pool.reserve(50000);
  pool.reserve(10);  // never shrinks
  for (int i = 0; i < 300; ++i) {
    StringPool::Numbered n = pool.intern_numbered("early" + std::to_string(i));
    EXPECT_FALSE(n.fresh);
    EXPECT_EQ(n.number, static_cast<uint32_t>(i));
  }
  // The next number follows the count of interned texts, not the reserved room.
  EXPECT_EQ(pool.intern_numbered("late").number, 300u);
}

// A vector grows from ordinary blocks into huge-page ones and shrinks back:
// each block is freed the way it was allocated, and the data moves intact.
TEST(HugePageAllocator, LargeBlocksStartOnAHugePageAndKeepTheirData) {
  std::vector<uint32_t, HugePageAllocator<uint32_t>> values;
  // Three huge pages' worth of values, reached by repeated regrowth, each time copying into a new
  // block.
  for (uint32_t i = 0; i < (3 * kHugePageSize) / sizeof(uint32_t); ++i) values.push_back(i);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(values.data()) % kHugePageSize, 0u);
  for (uint32_t i = 0; i < values.size(); i += 4099) ASSERT_EQ(values[i], i);
  values.resize(100);
  // resize alone keeps the capacity; this asks for a small block, so the data moves out of the
  // huge-page one.
  values.shrink_to_fit();
  EXPECT_EQ(values.back(), 99u);
  advise_huge_pages(values.data(), values.size() * sizeof(uint32_t));  // too small: no effect
  EXPECT_EQ(values.front(), 0u);
}

TEST(HugePageRelease, GivesBackOnlyTheWholePagesInside) {
  std::vector<uint32_t, HugePageAllocator<uint32_t>> values(4 * kHugePageSize / sizeof(uint32_t), 7);
  auto* bytes = reinterpret_cast<std::byte*>(values.data());
  // Number of values in one huge page, so multiples of it index the first value of a page.
  const std::size_t per_page = kHugePageSize / sizeof(uint32_t);
  // Less than one whole page inside: nothing happens.
  EXPECT_EQ(release_whole_huge_pages(bytes + 16, kHugePageSize), bytes + 16);
  EXPECT_EQ(values[per_page - 1], 7u);
  // From inside the first page to inside the third: the second goes.
  EXPECT_EQ(release_whole_huge_pages(bytes + 16, 2 * kHugePageSize + 64), bytes + 2 * kHugePageSize);
  // The first page stays because the range starts 16 bytes into it, and the third because the
  // range covers just its first 80 bytes.
  EXPECT_EQ(values[0], 7u);
  EXPECT_EQ(values[per_page - 1], 7u);
  // A dropped page of private anonymous memory reads as zeros when touched again.
  EXPECT_EQ(values[per_page], 0u);
  EXPECT_EQ(values[2 * per_page - 1], 0u);
  EXPECT_EQ(values[2 * per_page], 7u);
  values[per_page] = 9;  // a page given back is usable again
  EXPECT_EQ(values[per_page], 9u);
}

TEST(PlainVector, KeepsItsEntriesWhileItFillsAndEmptiesFromTheBack) {
  // Emptied from the back it gives its buffer back in steps; what is left must stay.
  PlainVector<uint32_t> v;
  // The second round refills a vector that was emptied completely, so its buffer must be usable
  // again from that state.
  for (int round = 0; round < 2; ++round) {
    for (uint32_t i = 0; i < 100000; ++i) v.push_back(i * 3);
    for (uint32_t left = 100000; left > 0; --left) {
      ASSERT_EQ(v.size(), left);
      // With left entries remaining, the last one was pushed at index left - 1, so its value is
      // three times that.
      ASSERT_EQ(v.back(), (left - 1) * 3);
      v.pop_back();
    }
    EXPECT_TRUE(v.empty());
  }
}

TEST(PlainVector, AMovedArrayKeepsItsEntriesAndIsFreedOnce) {
  // Small ones are heap blocks, large ones mappings of their own: a move must
  // carry which it is, or the buffer is freed the wrong way.
  for (uint32_t count : {10u, 1000000u}) {
    PlainVector<uint32_t> from;
    // Values differ from their indexes, so an entry read from the wrong place is noticed.
    for (uint32_t i = 0; i < count; ++i) from.push_back(i ^ 0x5a5a);
    PlainVector<uint32_t> to(std::move(from));
    // The source must let go of the buffer, or both destructors would free it.
    EXPECT_TRUE(from.empty());
    ASSERT_EQ(to.size(), count);
    for (uint32_t i = 0; i < count; i += 997) ASSERT_EQ(to[i], i ^ 0x5a5a);
    // Appending after the move needs the size and capacity to have come along with the buffer.
    to.push_back(7);
    EXPECT_EQ(to.back(), 7u);
  }
}

}  // namespace
}  // namespace kiv
