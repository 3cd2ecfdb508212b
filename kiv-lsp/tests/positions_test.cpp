#include <gtest/gtest.h>

#include "kiv/lsp/positions.hpp"

namespace kiv::lsp {
namespace {

// "a\r\nb😀c\nd": the emoji is one character and two UTF-16 units.
const std::string mixed = "a\r\nb\xF0\x9F\x98\x80" "c\nd";

TEST(Positions, OffsetToPosition) {
  struct Case {
    std::string text;
    uint32_t offset;
    Position expected;
  };
  std::vector<Case> cases = {
      {"a\r\nb", 3, {1, 0}},   // after CR LF
      {"a\r\nb", 2, {0, 2}},   // the line feed itself: CR is an ordinary column
      {"a\r\nb", 1, {0, 1}},
      {mixed, 4, {1, 1}},      // at the emoji
      {mixed, 5, {1, 3}},      // after the emoji: two units
      {mixed, 6, {1, 4}},      // the second line feed
      {mixed, 7, {2, 0}},
      {mixed, 8, {2, 1}},      // the end
      {mixed, 100, {2, 1}},    // past the end: the end
      {"", 5, {0, 0}},
      {"x\n", 2, {1, 0}},
  };
  for (auto& c : cases) {
    LineIndex index(c.text);
    EXPECT_EQ(index.position(c.offset), c.expected) << c.text << " @" << c.offset;
  }
}

TEST(Positions, PositionToOffset) {
  struct Case {
    std::string text;
    Position position;
    uint32_t expected;
  };
  std::vector<Case> cases = {
      {"ab\ncd", {0, 100}, 2},  // past the line's end: its line feed
      {"ab\ncd", {5, 0}, 5},    // past the last line: the end
      {"ab\ncd", {1, 1}, 4},
      {"ab\ncd", {1, 9}, 5},
      {mixed, {1, 1}, 4},       // the emoji
      {mixed, {1, 2}, 5},       // between its two units: the next character
      {mixed, {1, 3}, 5},
      {mixed, {0, 1}, 1},       // the carriage return
      {mixed, {0, 2}, 2},
      {"", {0, 0}, 0},
      {"", {3, 3}, 0},
  };
  for (auto& c : cases)
    EXPECT_EQ(position_to_offset(c.text, c.position.line, c.position.character), c.expected)
        << c.text << " " << c.position.line << ":" << c.position.character;
}

TEST(Positions, RoundTripEveryCharacter) {
  LineIndex index(mixed);
  for (uint32_t k = 0; k <= index.char_count(); ++k) EXPECT_EQ(index.offset(index.position(k)), k) << k;
}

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
      {"foo.bar_1 + x", 6, "bar_1"}, {"foo.bar_1 + x", 10, ""}, {"foo.bar_1 + x", 0, "foo"},
      {"foo.bar_1 + x", 9, "bar_1"},  // just after a word
      {"\xC3\xA9" "1", 1, "1"},        // non-ASCII ends a word
      {"abc", 50, "abc"},
  };
  for (auto& c : cases) EXPECT_EQ(word_at(c.text, c.offset), c.word) << c.text << " @" << c.offset;
}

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
      {"over an emoji", "\xF0\x9F\x98\x80" "x", {0, 0, 1}, {{0, 0}, {0, 2}}},
  };
  for (auto& c : cases) {
    auto d = to_lsp_diagnostic(c.text, Diagnostic::error("m", c.span));
    EXPECT_EQ(d.range, c.expected) << c.name;
  }
  // span_to_range leaves a reversed span as it is.
  EXPECT_EQ(span_to_range("abcd", {0, 2, 1}), (Range{{0, 2}, {0, 1}}));

  auto warning = to_lsp_diagnostic("x", Diagnostic::warning("w", {0, 0, 1}));
  EXPECT_EQ(warning.severity, LspSeverity::warning);
  auto error = to_lsp_diagnostic("x", Diagnostic::error("e", {0, 0, 1}).with_hint("ignored text"));
  EXPECT_EQ(error.severity, LspSeverity::error);
  EXPECT_EQ(error.message, "e");
  EXPECT_FALSE(error.suggestion);
  Json j = to_json(error);
  EXPECT_EQ(j["source"], "kiv");
  EXPECT_FALSE(j.contains("data"));
  EXPECT_FALSE(j.contains("tags"));
}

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
  auto d = to_lsp_diagnostic("x", Diagnostic::error("e", {0, 0, 1}).with_hint("Did you mean 'count'?"));
  EXPECT_EQ(to_json(d)["data"], (Json{{"suggestion", "count"}}));
}

}  // namespace
}  // namespace kiv::lsp
