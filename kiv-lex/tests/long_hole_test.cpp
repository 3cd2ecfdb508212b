// A hole left open runs to the end of the text; its tokens are made straight
// into the hole list while the holes inside it wait aside, and a long one
// takes room for the rest of the text from the buffers of earlier lexes.

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "lex_support.hpp"

namespace kiv::lex {
namespace {

using testing::lex_checked;

std::string kinds(std::span<const Token> tokens) {
  std::string out;
  for (const Token& t : tokens) out += std::string(token_kind_name(t.kind)) + " ";
  return out;
}

std::string repeat(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// Far more lines than a hole holds before it reserves the rest of the text,
// each with holes two and three deep: every hole keeps its own tokens, the
// outermost first and the holes inside it after it, in the order they close.
TEST(LongHole, EveryHoleKeepsItsTokensInsideAHoleLeftOpen) {
  const std::string line = "f(\"a${x}b${g(\"${y}\")}\") // note\n";
  const int lines = 1000;
  const LexedSource lexed = lex_checked("\"${" + repeat(line, lines));
  ASSERT_EQ(kinds(lexed.tokens), "InterpString Eof ");
  auto outer_parts = lexed.parts_of(lexed.tokens[0]);
  ASSERT_EQ(outer_parts.size(), 1u);
  auto outer = lexed.tokens_of(outer_parts[0]);
  EXPECT_EQ(kinds(outer), repeat("Ident LParen InterpString RParen Slash Slash Ident Ident ", lines) + "Eof ");
  // Per line, x's hole, y's hole inside g's, then g's hole: 2 + 2 + 5 tokens.
  const uint32_t nested_per_line = 9;
  EXPECT_EQ(outer_parts[0].tokens.first, 0u);
  const auto nested_first = static_cast<uint32_t>(outer.size());
  EXPECT_EQ(lexed.hole_tokens.size(), nested_per_line * lines + outer.size());
  for (uint32_t i = 0; i < lines; ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    const Token& inner = outer[8 * i + 2];
    auto parts = lexed.parts_of(inner);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].text, "a");
    EXPECT_EQ(parts[2].text, "b");
    auto x_hole = lexed.tokens_of(parts[1]);
    auto g_hole = lexed.tokens_of(parts[3]);
    EXPECT_EQ(kinds(x_hole), "Ident Eof ");
    EXPECT_EQ(kinds(g_hole), "Ident LParen InterpString RParen Eof ");
    EXPECT_EQ(parts[1].tokens.first, nested_first + nested_per_line * i);
    EXPECT_EQ(parts[3].tokens.first, nested_first + nested_per_line * i + 4);
    const uint32_t line_start = 3 + i * static_cast<uint32_t>(line.size());
    EXPECT_EQ(lexed.text(x_hole[0]), "x");
    EXPECT_EQ(x_hole[0].start, line_start + 6);
    auto y_hole = lexed.tokens_of(lexed.parts_of(g_hole[2])[0]);
    EXPECT_EQ(lexed.text(y_hole[0]), "y");
    EXPECT_EQ(y_hole[0].start, line_start + 16);
    EXPECT_EQ(lexed.text(outer[8 * i + 7]), "\n");
  }
}

TEST(LongHole, AHandedOnHoleBufferKeepsNothingOfTheEarlierText) {
  { LexedSource big = lex_checked("\"${" + repeat("val x = f(\"s\", 1.5) // c\n", 2000)); }
  const LexedSource again = lex_checked("\"${" + repeat("b\n", 3000));
  ASSERT_EQ(again.hole_tokens.size(), 6001u);
  EXPECT_EQ(kinds(again.hole_tokens), repeat("Ident Ident ", 3000) + "Eof ");
  EXPECT_EQ(again.text(again.hole_tokens[0]), "b");
  EXPECT_EQ(again.text(again.hole_tokens[5999]), "\n");
}

}  // namespace
}  // namespace kiv::lex
