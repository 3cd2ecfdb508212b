/*
 * Checks the conversions between byte offsets, character offsets and line/column positions, and
 * the diagnostics and word lookups built on them. Offsets count decoded characters, while columns
 * count UTF-16 units, so a character from U+10000 up takes one offset but two columns. Tables
 * cover the edge cases by hand, and a slow walk over the decoded text then serves as a reference
 * for LineIndex. Values beyond the end are expected to clamp rather than fail.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "kiv/common/utf8.hpp"
#include "kiv/lsp/positions.hpp"

namespace kiv::lsp {
namespace {

// "a\r\nb😀c\nd": the emoji is one character and two UTF-16 units.
const std::string mixed =
    "a\r\nb\xF0\x9F\x98\x80"
    "c\nd";

// In mixed the characters are a, CR, LF, b, the emoji, c, LF and d, at offsets 0 to 7. Offset 5 is
// the c: the b takes one unit and the emoji two, which gives column 3.
TEST(Positions, OffsetToPosition) {
  struct Case {
    std::string text;
    uint32_t offset;
    Position expected;
  };
  std::vector<Case> cases = {
      {"a\r\nb", 3, {1, 0}},                      // after CR LF
      {"a\r\nb", 2, {0, 2}},                      // the line feed itself: CR is an ordinary column
      {"a\r\nb", 1, {0, 1}}, {mixed, 4, {1, 1}},  // at the emoji
      {mixed, 5, {1, 3}},                         // after the emoji: two units
      {mixed, 6, {1, 4}},                         // the second line feed
      {mixed, 7, {2, 0}},    {mixed, 8, {2, 1}},  // the end
      {mixed, 100, {2, 1}},                       // past the end: the end
      {"", 5, {0, 0}},       {"x\n", 2, {1, 0}},
  };
  for (auto& c : cases) {
    LineIndex index(c.text);
    EXPECT_EQ(index.position(c.offset), c.expected) << c.text << " @" << c.offset;
  }
}

// The reverse direction has to accept positions that no character has, and each of them goes to a
// nearby valid offset.
TEST(Positions, PositionToOffset) {
  struct Case {
    std::string text;
    Position position;
    uint32_t expected;
  };
  std::vector<Case> cases = {
      {"ab\ncd", {0, 100}, 2},                                             // past the line's end: its line feed
      {"ab\ncd", {5, 0}, 5},                                               // past the last line: the end
      {"ab\ncd", {1, 1}, 4},   {"ab\ncd", {1, 9}, 5}, {mixed, {1, 1}, 4},  // the emoji
      {mixed, {1, 2}, 5},                                                  // between its two units: the next character
      {mixed, {1, 3}, 5},      {mixed, {0, 1}, 1},                         // the carriage return
      {mixed, {0, 2}, 2},      {"", {0, 0}, 0},       {"", {3, 3}, 0},
  };
  for (auto& c : cases)
    EXPECT_EQ(position_to_offset(c.text, c.position.line, c.position.character), c.expected)
        << c.text << " " << c.position.line << ":" << c.position.character;
}

TEST(Positions, RoundTripEveryCharacter) {
  LineIndex index(mixed);
  // Includes the offset just past the last character. The round trip holds from offsets only:
  // position {1, 2} inside the emoji goes to offset 5, which comes back as {1, 3}.
  for (uint32_t k = 0; k <= index.char_count(); ++k) EXPECT_EQ(index.offset(index.position(k)), k) << k;
}

// The conversions walked out plainly over the decoded text, to hold the index to.
struct PlainWalk {
  // One element per decoded character, with invalid bytes divided up as decode_utf8 does it.
  std::u32string chars;
  std::vector<std::size_t> byte_before;  // start byte of each character, then the size

  // Each start is recorded before decode_utf8_at sets the length that moves the loop on. For mixed
  // this gives 0, 1, 2, 3, 4, 8, 9, 10 and the size 11.
  explicit PlainWalk(std::string_view text) : chars(decode_utf8(text)) {
    for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
      byte_before.push_back(at);
      decode_utf8_at(text, at, length);
    }
    // The extra entry makes the list one longer than chars, so the offset at the end has a byte
    // too, even for an empty text.
    byte_before.push_back(text.size());
  }
  Position position(uint32_t k) const {
    Position p{0, 0};
    // The second condition stops at the end of the text, so a larger k gives the end position.
    for (uint32_t i = 0; i < k && i < chars.size(); ++i) {
      if (chars[i] == U'\n') {
        p = {p.line + 1, 0};
      } else {
        // Characters from U+10000 up need a surrogate pair in UTF-16, hence two columns.
        p.character += chars[i] >= 0x10000 ? 2 : 1;
      }
    }
    return p;
  }
  uint32_t offset(Position want) const {
    Position p{0, 0};
    for (uint32_t i = 0; i < chars.size(); ++i) {
      // Using >= instead of == moves a column between the two units on to the next character. In
      // mixed, {1, 2} is skipped over from column 1 to 3 and yields offset 5.
      if (p.line == want.line && p.character >= want.character) return i;
      if (chars[i] == U'\n') {
        // The wanted column lies past the end of this line, so the answer is its line feed and not
        // a character of the next line.
        if (p.line == want.line) return i;
        p = {p.line + 1, 0};
      } else {
        p.character += chars[i] >= 0x10000 ? 2 : 1;
      }
    }
    return uint32_t(chars.size());
  }
};

TEST(Positions, IndexAgreesWithAPlainWalk) {
  // ASCII and other lines mixed; invalid bytes count as the lexer counts them.
  const std::vector<std::string> texts = {
      "",
      "\n",
      "plain\nlines\n",
      mixed,
      "a\xFF"
      "b\n\xE2\x82x\n\xED\xA0\x80\xC0\xAF\r\n\xF0\x9F\x98\n\xF4\x90\x80\x80 end\xE2",
      "ascii\n\u00e4\u00f6\U0001F600\U0001F600z\n\nmore ascii\n\u4e00\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    const PlainWalk plain(text);
    const LineIndex index(text);
    const auto chars = uint32_t(plain.chars.size());
    // Fatal, because the comparisons below take their bounds from this count.
    ASSERT_EQ(index.char_count(), chars);
    // Runs one past the end to cover clamping, which is why the byte lookup below takes the
    // smaller of k and chars.
    for (uint32_t k = 0; k <= chars + 1; ++k) {
      EXPECT_EQ(index.position(k), plain.position(k)) << k;
      EXPECT_EQ(index.byte_of(k), plain.byte_before[std::min(k, chars)]) << k;
      EXPECT_EQ(index.line_of(k), plain.position(k).line) << k;
    }
    for (std::size_t b = 0; b <= text.size() + 1; ++b) {
      // Counts the characters that start before byte b, leaving out the final size entry. In mixed
      // the emoji covers bytes 4 to 7, so byte 4 gives 4 and byte 6, inside it, gives 5.
      const auto starts_before = uint32_t(std::lower_bound(plain.byte_before.begin(), plain.byte_before.end() - 1, b) -
                                          plain.byte_before.begin());
      EXPECT_EQ(index.char_of(b), starts_before) << "byte " << b;
      EXPECT_EQ(byte_to_char_index(text, b), starts_before) << "byte " << b;
    }
    // Goes one line past the last, and twelve columns reach past the end of the longest line in
    // these texts.
    for (uint32_t line = 0; line <= plain.position(chars).line + 1; ++line)
      for (uint32_t column = 0; column < 12; ++column)
        EXPECT_EQ(index.offset({line, column}), plain.offset({line, column})) << line << ":" << column;
  }
}

// Byte 3 of the first text is the x, the third character, since é takes two bytes. For word_at the
// offset counts characters, and one directly behind a word still finds it: 9 is the space after
// bar_1, while 10 is the plus sign.
TEST(Positions, ByteToCharAndWordAt) {
  EXPECT_EQ(byte_to_char_index("\xC3\xA9!x", 3), 2u);
  EXPECT_EQ(byte_to_char_index("\xC3\xA9!x", 99), 3u);
  EXPECT_EQ(byte_to_char_index("", 4), 0u);
  struct Case {
    std::string text;
    uint32_t offset;
    std::string word;
  };
  std::vector<Case> cases = {
      {"foo.bar_1 + x", 6, "bar_1"},
      {"foo.bar_1 + x", 10, ""},
      {"foo.bar_1 + x", 0, "foo"},
      {"foo.bar_1 + x", 9, "bar_1"},  // just after a word
      {"\xC3\xA9"
       "1",
       1, "1"},  // non-ASCII ends a word
      {"\xE2\x82"
       "ab",
       1, "ab"},  // a truncated sequence is one character
      {"abc", 50, "abc"},
  };
  for (auto& c : cases) EXPECT_EQ(word_at(c.text, c.offset), c.word) << c.text << " @" << c.offset;
}

// An empty or reversed span is widened to one character so that there is something to underline,
// except at the end of the text, where none is left. Both ends are first limited to the text, as
// with 7..9 in "ab".
TEST(Positions, DiagnosticConversion) {
  struct Case {
    const char* name;
    std::string text;
    Span span;
    Range expected;
  };
  std::vector<Case> cases = {
      {"empty span widened", "abcd", {0, 2, 2}, {{0, 2}, {0, 3}}},
      {"empty span at the end", "abcd", {0, 4, 4}, {{0, 4}, {0, 4}}},
      {"beyond the end", "ab", {0, 7, 9}, {{0, 2}, {0, 2}}},
      {"end before start", "abcd", {0, 2, 1}, {{0, 2}, {0, 3}}},
      {"over an emoji",
       "\xF0\x9F\x98\x80"
       "x",
       {0, 0, 1},
       {{0, 0}, {0, 2}}},
  };
  for (auto& c : cases) {
    auto d = to_lsp_diagnostic(c.text, Diagnostic::error("m", c.span));
    EXPECT_EQ(d.range, c.expected) << c.name;
  }
  // span_to_range leaves a reversed span as it is.
  EXPECT_EQ(span_to_range("abcd", {0, 2, 1}), (Range{{0, 2}, {0, 1}}));

  auto warning = to_lsp_diagnostic("x", Diagnostic::warning("w", {0, 0, 1}));
  EXPECT_EQ(warning.severity, LspSeverity::warning);
  // This hint does not ask "did you mean", so it yields no suggestion, and the JSON below has no
  // data member.
  auto error = to_lsp_diagnostic("x", Diagnostic::error("e", {0, 0, 1}).with_hint("ignored text"));
  EXPECT_EQ(error.severity, LspSeverity::error);
  EXPECT_EQ(error.message, "e");
  EXPECT_FALSE(error.suggestion);
  Json j = to_json(error);
  EXPECT_EQ(j["source"], "kiv");
  EXPECT_FALSE(j.contains("data"));
  EXPECT_FALSE(j.contains("tags"));
}

// The phrase may be in any case and anywhere in the hint, but the first quoted text is taken, even
// when it comes before the phrase. The closing quote must be the same mark as the opening one, so
// 'Count"' keeps its double quote. Empty quotes give an empty suggestion, which differs from none.
TEST(Positions, SuggestionFromHint) {
  struct Case {
    std::string hint;
    std::optional<std::string> suggestion;
  };
  std::vector<Case> cases = {
      {"Did you mean 'count'?", "count"},
      {"did you mean \"count\"?", "count"},
      {"Did you mean `count`?", std::nullopt},
      {"use 'count' instead", std::nullopt},
      {"'first' - did you mean 'second'?", "first"},
      {"did you mean 'unclosed", std::nullopt},
      {"DID YOU MEAN ''", ""},
      {"did you mean 'Count\"'", "Count\""},
  };
  for (auto& c : cases) EXPECT_EQ(suggestion_in_hint(c.hint), c.suggestion) << c.hint;
  // Follows a hint all the way, from the diagnostic to the data member of its JSON.
  auto d = to_lsp_diagnostic("x", Diagnostic::error("e", {0, 0, 1}).with_hint("Did you mean 'count'?"));
  EXPECT_EQ(to_json(d)["data"], (Json{{"suggestion", "count"}}));
}

}  // namespace
}  // namespace kiv::lsp
