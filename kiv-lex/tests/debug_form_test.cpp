/*
 * Pins the exact text of the debug forms: floats, quoted strings, whole tokens and kind names. The
 * token tests lex a small source and format tokens of the result, handing the LexedSource along
 * with the token because payload and positions are looked up through it. Token dumps and the lexer
 * tests compare against these forms, so a change in format shows up here in its smallest shape.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kiv/common/utf8.hpp"
#include "lex_support.hpp"

namespace kiv::lex {
namespace {

// Whole values keep a ".0" so that they still read as floats. The exponent form starts at 1e16 on
// the large side and at 1e-5 on the small side; 1e15 and 0.0001 are the last plain ones.
TEST(DebugForm, Floats) {
  struct Case {
    double value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {2.0, "2.0"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {100000.0, "100000.0"},
      {0.0025, "0.0025"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1e15, "1000000000000000.0"},
      {1e-5, "1e-5"},
      {0.0001, "0.0001"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {INFINITY, "inf"},
      {-INFINITY, "-inf"},
      {NAN, "NaN"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  // Comparing texts lets NaN, which is unequal to itself, and the sign of -0.0 be checked like the
  // rest.
  for (const auto& c : cases) EXPECT_EQ(debug_float(c.value), c.text) << c.text;
}

TEST(DebugForm, QuotedTexts) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  // The NUL case passes an explicit length, because a std::string built from a plain literal would
  // stop at the NUL and be empty.
  const std::vector<Case> cases = {
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\t\r", R"("\n\t\r")"},
      {std::string("\0", 1), R"("\0")"},
      {"\x01\x7f", R"("\u{1}\u{7f}")"},
      {"\u00e4\u2192", "\"\u00e4\u2192\""},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_quoted(c.text), c.quoted) << c.quoted;
}

TEST(DebugForm, TokensPrintTheirPayload) {
  struct Case {
    std::string source;
    std::string first_kind;
  };
  const std::vector<Case> cases = {
      {"5", "IntLit(5, None)"},
      {"7u8", "IntLit(7, Some(U8))"},
      {"1.5", "FloatLit(1.5, None)"},
      {"2.0f64", "FloatLit(2.0, Some(F64))"},
      {"\"hi \\\"you\\\"\"", R"(StringLit("hi \"you\""))"},
      {"name", R"(Ident("name"))"},
      {")", "RParen"},
      {"\"a ${b}\"",
       "InterpString([Literal(\"a \"), Expr([Token { kind: Ident(\"b\"), span: "
       "Span { file_id: 0, start: 5, end: 6 }, newline_before: false, column: 6 }, "
       "Token { kind: Eof, span: Span { file_id: 0, start: 7, end: 7 }, "
       "newline_before: false, column: 8 }])])"},
  };
  for (const auto& c : cases) {
    LexedSource lexed = testing::lex_checked(c.source);
    EXPECT_EQ(debug_kind(lexed.tokens[0], lexed), c.first_kind) << c.source;
  }
  // The Indent comes first and has no width: it sits at offset 4, where x starts. It carries the
  // newline_before flag, so x itself has false.
  LexedSource lexed = testing::lex_checked("\n\n  x");
  EXPECT_EQ(debug_token(lexed.tokens[1], lexed),
            "Token { kind: Ident(\"x\"), span: Span { file_id: 0, start: 4, end: 5 }, "
            "newline_before: false, column: 3 }");
  EXPECT_EQ(debug_token(lexed.tokens[0], lexed),
            "Token { kind: Indent, span: Span { file_id: 0, start: 4, end: 4 }, "
            "newline_before: true, column: 3 }");
}

// A bounded form is cut between characters and marked; within the bound it is
// the whole form.
TEST(DebugForm, ABoundedFormIsCutAtACharacter) {
  std::string text = "\"";
  for (int i = 0; i < 1000; ++i) text += "\u00e9";
  text += "\"";
  const LexedSource lexed = testing::lex_checked(text);
  // The prefix `StringLit("` takes 11 bytes and each é two, so a cut at 100 would fall inside a
  // character (11 + 44 * 2 = 99) while 101 falls between two.
  for (std::size_t bound : {std::size_t{100}, std::size_t{101}, std::size_t{102}}) {
    const std::string form = debug_kind(lexed.tokens[0], lexed, bound);
    EXPECT_TRUE(form.starts_with("StringLit(\"\u00e9")) << bound;
    EXPECT_TRUE(form.ends_with("\u00e9\u2026")) << bound;
    // The ellipsis is added after the cut and takes three bytes in UTF-8.
    EXPECT_LE(form.size(), bound + 3) << bound;
    EXPECT_TRUE(is_valid_utf8(form)) << bound;
  }
  const LexedSource small = testing::lex_checked("\"a ${b}\"");
  EXPECT_EQ(debug_kind(small.tokens[0], small, 1000), debug_kind(small.tokens[0], small));
}

TEST(DebugForm, EveryKindHasItsName) {
  EXPECT_EQ(token_kind_name(TokenKind::StringLit), "StringLit");
  EXPECT_EQ(token_kind_name(TokenKind::QuestionQuestion), "QuestionQuestion");
  EXPECT_EQ(token_kind_name(TokenKind::InterpolStart), "InterpolStart");
  EXPECT_EQ(token_kind_name(TokenKind::Semicolon), "Semicolon");
  EXPECT_EQ(token_kind_name(TokenKind::Eof), "Eof");
  // Fixed numbers catch a kind inserted or moved ahead of these two, which would shift the name
  // table's indexes.
  EXPECT_EQ(static_cast<int>(TokenKind::LParen), 44);
  EXPECT_EQ(static_cast<int>(TokenKind::InterpString), 55);
  EXPECT_EQ(debug_kind(TokenKind::Dedent), "Dedent");
}

}  // namespace
}  // namespace kiv::lex
