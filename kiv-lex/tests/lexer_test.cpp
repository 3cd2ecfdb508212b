/*
 * Feeds small sources to the lexer and compares the resulting tokens, hole tokens, comments and
 * positions with expected values. Most tests are tables of cases run through lex_checked, which
 * also checks the general invariants, so a case can fail on those before its own expectation is
 * reached. Kinds are compared as one line of debug text; spans, columns and stored texts are
 * checked directly where that line would not show them. Offsets throughout count characters from
 * 0, columns count from 1, and the tokens of interpolation holes live in a list apart from the
 * top-level ones.
 */
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kiv/common/utf8.hpp"
#include "lex_support.hpp"

namespace kiv::lex {
namespace {

using testing::kinds_of;
using testing::lex_checked;

struct KindsCase {
  std::string source;
  std::string kinds;
};

// Compares the whole top-level sequence, so an extra, missing or reordered token fails the case,
// and so does a changed payload.
void expect_kinds(const std::vector<KindsCase>& cases) {
  for (const auto& c : cases) {
    LexedSource lexed = lex_checked(c.source);
    EXPECT_EQ(kinds_of(lexed), c.kinds) << "source: " << c.source;
  }
}

TEST(Lexer, Layout) {
  expect_kinds({
      {"", "Eof"},
      {"   ", "Eof"},
      {"  x", "Indent Ident(\"x\") Dedent Eof"},
      {"a\n  b\nc", "Ident(\"a\") Newline Indent Ident(\"b\") Newline Dedent Ident(\"c\") Eof"},
      {"a\n  b", "Ident(\"a\") Newline Indent Ident(\"b\") Dedent Eof"},
      {"a\n  b\n", "Ident(\"a\") Newline Indent Ident(\"b\") Newline Dedent Eof"},
      // Blank and comment-only lines vanish, also when they are indented differently.
      {"a\n\n      // note\n\nb", "Ident(\"a\") Newline Ident(\"b\") Eof"},
      // Dedent to a width never opened: one Dedent, and the next line at that width reopens.
      {"a\n    b\n  c\n  d",
       "Ident(\"a\") Newline Indent Ident(\"b\") Newline Dedent Ident(\"c\") Newline Indent "
       "Ident(\"d\") Dedent Eof"},
      {"a\n  b\n    c\nd",
       "Ident(\"a\") Newline Indent Ident(\"b\") Newline Indent Ident(\"c\") Newline Dedent "
       "Dedent Ident(\"d\") Eof"},
      // A tab is not indentation: the line is at width 0 and starts with a tab Ident.
      {"a\n\tb", "Ident(\"a\") Newline Ident(\"\\t\") Ident(\"b\") Eof"},
      // Continuation lines produce no Indent or Dedent.
      {"a\n  b\n&& x", "Ident(\"a\") Newline Indent Ident(\"b\") Newline And Ident(\"x\") Dedent Eof"},
      {"a\n  || x", "Ident(\"a\") Newline Or Ident(\"x\") Eof"},
      {"a\n  ?? x", "Ident(\"a\") Newline QuestionQuestion Ident(\"x\") Eof"},
      {"a\n  .name", "Ident(\"a\") Newline Dot Ident(\"name\") Eof"},
      {"a\n  .5", "Ident(\"a\") Newline Indent Dot IntLit(5, None) Dedent Eof"},
      // Inside brackets there is no layout at all.
      {"(a,\n b)", "LParen Ident(\"a\") Comma Ident(\"b\") RParen Eof"},
      {"[\n  1\n]\nx", "LBracket IntLit(1, None) RBracket Newline Ident(\"x\") Eof"},
      // A stray closing bracket never drives a depth below zero.
      {")\n  x", "RParen Newline Indent Ident(\"x\") Dedent Eof"},
      {"a\r\nb", "Ident(\"a\") Newline Ident(\"b\") Eof"},
  });
}

// The longest operator wins: `!=` is one token and `=>` is an Arrow. Two dots stay two Dots since
// only three join, and `<<` is two Lt. A character that fits nothing, a single `?` included,
// becomes an Ident of that one character, so lexing goes on without an error.
TEST(Lexer, OperatorsAndStrayCharacters) {
  expect_kinds({
      {"!= ! == => = <= < >= > && & || | ?? ... . + * / % ^ ~ : ; ,",
       "NotEq Bang EqEq Arrow Eq LtEq Lt GtEq Gt And Amp Or Pipe QuestionQuestion DotDotDot Dot "
       "Plus Star Slash Percent Caret Tilde Colon Semicolon Comma Eof"},
      {"..", "Dot Dot Eof"},
      {"<<>>", "Lt Lt Gt Gt Eof"},
      {"? # $ \u2192 @", "Ident(\"?\") Ident(\"#\") Ident(\"$\") Ident(\"\u2192\") Ident(\"@\") Eof"},
      {"x?", "Ident(\"x\") Ident(\"?\") Eof"},
      {"val var type export if then else match is has when import as foreign true false null",
       "Val Var Type Export If Then Else Match Is Has When Import As Foreign True False Null Eof"},
      {"from replace vals _ _x x1",
       "Ident(\"from\") Ident(\"replace\") Ident(\"vals\") Ident(\"_\") "
       "Ident(\"_x\") Ident(\"x1\") Eof"},
      // Non-ASCII letters start words; non-ASCII digits continue them.
      {"\u00e4b \u0394\u0661 \u0661", "Ident(\"\u00e4b\") Ident(\"\u0394\u0661\") Ident(\"\u0661\") Eof"},
  });
}

// A minus joins the number when a digit follows directly and the character before it is, for
// instance, a space, an opening bracket, a comma or a colon, or when it starts the text. Hence `a
// -5` is a name and a negative literal, while `a-5` and `a - 5` keep the Minus. After a line break
// it also stays an operator. Reading sign and digits together lets the smallest 64-bit value
// appear as itself.
TEST(Lexer, MinusBeforeDigits) {
  expect_kinds({
      {"-5",
       "IntLit(-5, None)"
       " Eof"},
      {"a-5", "Ident(\"a\") Minus IntLit(5, None) Eof"},
      {"a - 5", "Ident(\"a\") Minus IntLit(5, None) Eof"},
      {"a -5", "Ident(\"a\") IntLit(-5, None) Eof"},
      {"f(-5)", "Ident(\"f\") LParen IntLit(-5, None) RParen Eof"},
      {"[1,-5]", "LBracket IntLit(1, None) Comma IntLit(-5, None) RBracket Eof"},
      {"x = -5", "Ident(\"x\") Eq IntLit(-5, None) Eof"},
      {"x:-5", "Ident(\"x\") Colon IntLit(-5, None) Eof"},
      {"x\n-5", "Ident(\"x\") Newline Minus IntLit(5, None) Eof"},
      {"-x", "Minus Ident(\"x\") Eof"},
      {"-1.5", "FloatLit(-1.5, None) Eof"},
      {"-9223372036854775808", "IntLit(-9223372036854775808, None) Eof"},
  });
}

// Malformed numbers still give tokens. Digits stop at the first one the base lacks, so `0b102` is
// 0b10 = 2 and then a separate 2. An exponent without digits gives 0.0 and its `e` is used up.
// Large decimals keep their 64 bits, read as signed: 9223372036854775808 prints as the minimum,
// 18446744073709551615 as -1, and one more gives 0. A prefixed literal gives 0 as soon as it
// passes the signed maximum. An integer suffix on a literal with a fraction is kept, and the token
// stays a FloatLit.
TEST(Lexer, Numbers) {
  expect_kinds({
      {"0x1F", "IntLit(31, None) Eof"},
      {"0b1_0", "IntLit(2, None) Eof"},
      {"0o17i64", "IntLit(15, Some(I64)) Eof"},
      {"0xFFu7", "IntLit(255, None) Ident(\"u7\") Eof"},
      {"0x", "IntLit(0, None) Eof"},
      {"0b102", "IntLit(2, None) IntLit(2, None) Eof"},
      {"0x7FFFFFFFFFFFFFFF", "IntLit(9223372036854775807, None) Eof"},
      {"0x8000000000000000", "IntLit(0, None) Eof"},
      {"1_000", "IntLit(1000, None) Eof"},
      {"1.x", "IntLit(1, None) Dot Ident(\"x\") Eof"},
      {"1.5", "FloatLit(1.5, None) Eof"},
      {"1e5", "FloatLit(100000.0, None) Eof"},
      {"1E+2", "FloatLit(100.0, None) Eof"},
      {"2.5e-3", "FloatLit(0.0025, None) Eof"},
      {"1ex", "FloatLit(0.0, None) Ident(\"x\") Eof"},
      {"1e+", "FloatLit(0.0, None) Eof"},
      {"1e999", "FloatLit(inf, None) Eof"},
      {"5f", "IntLit(5, None) Eof"},
      {"5f32", "FloatLit(5.0, Some(F32)) Eof"},
      {"1.5i32", "FloatLit(1.5, Some(I32)) Eof"},
      {"7u8", "IntLit(7, Some(U8)) Eof"},
      {"7i128", "IntLit(7, None) Eof"},
      {"7I32", "IntLit(7, None) Ident(\"I32\") Eof"},
      {"9223372036854775807", "IntLit(9223372036854775807, None) Eof"},
      {"9223372036854775808", "IntLit(-9223372036854775808, None) Eof"},
      {"18446744073709551615", "IntLit(-1, None) Eof"},
      {"18446744073709551616", "IntLit(0, None) Eof"},
      {"1e16", "FloatLit(1e16, None) Eof"},
      // Either side of the largest value a token holds itself.
      {"2147483647 2147483648", "IntLit(2147483647, None) IntLit(2147483648, None) Eof"},
      {"[-2147483648, 0, 4294967295]",
       "LBracket IntLit(-2147483648, None) Comma IntLit(0, None) Comma IntLit(4294967295, None) RBracket Eof"},
  });
}

// The kinds alone do not tell whether dropped characters belong to the literal. Here the `f` of
// `5f` does, with an end of 2, while the `u7` after 0xFF does not, with an end of 4.
TEST(Lexer, NumberSpans) {
  struct Case {
    std::string source;
    uint32_t end;
  };
  for (const auto& c :
       std::vector<Case>{{"5f", 2}, {"0xFFu7", 4}, {"-5", 2}, {"1_000u16", 8}, {"1ex", 2}, {"0o17i64", 7}}) {
    LexedSource lexed = lex_checked(c.source);
    EXPECT_EQ(lexed.span(lexed.tokens[0]), (Span{0, 0, c.end})) << c.source;
  }
}

TEST(Lexer, StringLiterals) {
  expect_kinds({
      {R"("abc")", R"(StringLit("abc") Eof)"},
      {R"("")", R"(StringLit("") Eof)"},
      {"\"abc", R"(StringLit("abc") Eof)"},
      {R"("a\nb\tc\rd\\e\"f\$g\0h")", R"(StringLit("a\nb\tc\rd\\e\"f$g\0h") Eof)"},
      {R"("\q")", R"(StringLit("q") Eof)"},
      {R"("\u{41}\u{+1F600}")", "StringLit(\"A\U0001F600\") Eof"},
      {R"("\u{110000}")", R"(StringLit("") Eof)"},
      {R"("\u{zz}")", R"(StringLit("") Eof)"},
      {R"("\u{D800}")", R"(StringLit("") Eof)"},
      {R"("\u{}")", R"(StringLit("") Eof)"},
      {R"("\u{100000000}")", R"(StringLit("") Eof)"},
      {R"("\ux")", R"(StringLit("x") Eof)"},
      // An unclosed `\u{` reads to the end of input, swallowing the closing quote.
      {"\"\\u{41", R"(StringLit("A") Eof)"},
      {"\"\\u{41\" x", R"(StringLit("") Eof)"},
      {"\"\\", R"(StringLit("") Eof)"},
      {"\"a\nb\"", R"(StringLit("a\nb") Eof)"},
      {"\"$x {y}\"", R"(StringLit("$x {y}") Eof)"},
      {"\"\\${x}\"", R"(StringLit("${x}") Eof)"},
  });
}

// The first case fixes the full printed form; the table after it looks at the parts one by one.
// Text between holes appears only when there is some, so `${a}${b}` has two parts and not three or
// five.
TEST(Lexer, InterpolatedStrings) {
  expect_kinds({
      {R"("x${a}y")",
       "InterpString([Literal(\"x\"), Expr([Token { kind: Ident(\"a\"), span: Span { file_id: 0, "
       "start: 4, end: 5 }, newline_before: false, column: 5 }, Token { kind: Eof, span: Span { "
       "file_id: 0, start: 6, end: 6 }, newline_before: false, column: 7 }]), Literal(\"y\")]) Eof"},
  });

  struct PartsCase {
    std::string source;
    std::vector<std::string> parts;  // "L:text" or the hole's kinds
  };
  // Inside a hole there is no layout, no comment and no signed literal: a line break and a tab are
  // stray Idents, `//` is two Slashes, and `-5` is a Minus and a 5. An empty or unclosed hole
  // still ends in its own Eof. Positions in a nested string refer to the whole source, which is
  // why c in the nested case has column 9.
  const std::vector<PartsCase> cases = {
      {R"("${a}${b}")", {"Ident(\"a\") Eof", "Ident(\"b\") Eof"}},
      {R"("${ {a: 1} }")", {"LBrace Ident(\"a\") Colon IntLit(1, None) RBrace Eof"}},
      {R"("${-5 // c}")", {"Minus IntLit(5, None) Slash Slash Ident(\"c\") Eof"}},
      {"\"${a\n\tb}\"", {"Ident(\"a\") Ident(\"\\n\") Ident(\"\\t\") Ident(\"b\") Eof"}},
      {R"("a${"b${c}"}")",
       {"L:a",
        "InterpString([Literal(\"b\"), Expr([Token { kind: "
        "Ident(\"c\"), span: Span { file_id: 0, start: 8, end: 9 }, "
        "newline_before: false, column: 9 }, Token { kind: Eof, span: "
        "Span { file_id: 0, start: 10, end: 10 }, newline_before: "
        "false, column: 11 }])]) Eof"}},
      {"\"${a", {"Ident(\"a\") Eof"}},
      {R"("${}")", {"Eof"}},
      // Only the brace the hole opened with closes it: not one opened inside
      // it, nor one inside a string in it.
      {R"("${ {{a}} }x")", {"LBrace LBrace Ident(\"a\") RBrace RBrace Eof", "L:x"}},
      {R"("${ "}" } }")", {"StringLit(\"}\") Eof", "L: }"}},
      {R"("${ { } } }")", {"LBrace RBrace Eof", "L: }"}},
      {R"("\${a}${b}\$")", {"L:${a}", "Ident(\"b\") Eof", "L:$"}},
  };
  for (const auto& c : cases) {
    LexedSource lexed = lex_checked(c.source);
    // The string must be a single token followed by Eof; a hole that closed too early or too late
    // would leave more tokens or other parts.
    ASSERT_EQ(lexed.tokens.size(), 2u) << c.source;
    const Token& t = lexed.tokens[0];
    ASSERT_EQ(t.kind, TokenKind::InterpString) << c.source;
    std::vector<std::string> got;
    for (const InterpPart& part : lexed.parts_of(t)) {
      if (part.kind == InterpPart::Kind::Literal) {
        // The prefix keeps literal text apart from a hole's kinds, so a literal that happens to
        // spell a token name cannot pass for a hole.
        got.push_back("L:" + std::string(part.text));
        continue;
      }
      std::string kinds;
      for (const Token& h : lexed.tokens_of(part)) {
        if (!kinds.empty()) kinds += ' ';
        kinds += debug_kind(h, lexed);
      }
      got.push_back(kinds);
    }
    EXPECT_EQ(got, c.parts) << c.source;
  }
}

TEST(Lexer, BracketOpenedInHoleStaysOpen) {
  // The `(` inside the hole is still counted, so the newline after the string is no Newline.
  LexedSource lexed = lex_checked("\"${(}\"\nx");
  // These are the string, x and Eof. With the bracket count back at zero there would be a Newline
  // at index 1 and a fourth token.
  ASSERT_EQ(lexed.tokens.size(), 3u);
  EXPECT_EQ(lexed.tokens[1].kind, TokenKind::Ident);
  // The line break is still recorded on the token even though layout is off.
  EXPECT_TRUE(lexed.tokens[1].newline_before);
}

// A brace is already open when the hole starts, so the hole has to end when the depth returns to
// its value at the opening, not when it reaches zero. The last brace then still closes the outer
// one.
TEST(Lexer, HoleClosesAtItsOwnBraceInsideOpenBraces) {
  expect_kinds({
      {"{\"${a}b\"}", "LBrace InterpString([Expr([Token { kind: Ident(\"a\"), span: Span { "
                     "file_id: 0, start: 4, end: 5 }, newline_before: false, column: 5 }, Token { kind: Eof, "
                     "span: Span { file_id: 0, start: 6, end: 6 }, newline_before: false, column: 7 }]), "
                     "Literal(\"b\")]) RBrace Eof"},
  });
}

TEST(Lexer, DeepHoleNestingIsBoundedAndBecomesText) {
  std::string source;
  // Far above the limit of 256 expected below, so the limit is what ends the nesting and not the
  // input.
  const int levels = 5000;
  for (int i = 0; i < levels; ++i) source += "\"${";
  source += "x";
  for (int i = 0; i < levels; ++i) source += "}\"";
  LexedSource lexed = lex_checked(source);
  int depth = 0;
  const Token* t = &lexed.tokens[0];
  // Walks inward along one path: the last part of each string is its hole, and that hole's first
  // token is the next string. The loop ends at the first token that is not an interpolated string.
  while (t->kind == TokenKind::InterpString) {
    ++depth;
    auto parts = lexed.parts_of(*t);
    ASSERT_FALSE(parts.empty());
    auto hole = lexed.tokens_of(parts.back());
    ASSERT_FALSE(hole.empty());
    t = &hole.front();
  }
  EXPECT_EQ(depth, 256);
  // Past the limit `${` no longer opens a hole, so the next string is an ordinary literal.
  EXPECT_EQ(t->kind, TokenKind::StringLit);
}

// Comments go to a list of their own and leave no token behind. Their text loses trailing spaces
// and tabs. The own_line flag depends on whether only blanks come before the comment on its line,
// not on tokens: the tab case is true although that tab is also an Ident.
TEST(Lexer, Comments) {
  struct Case {
    std::string source;
    std::string kinds;
    std::vector<std::string> texts;
    // Runs parallel to `texts`: entry i belongs to the i-th comment in source order.
    std::vector<bool> own_line;
  };
  const std::vector<Case> cases = {
      {"// top  \nx", "Ident(\"x\") Eof", {"// top"}, {true}},
      {"x // tail\t \ny", "Ident(\"x\") Newline Ident(\"y\") Eof", {"// tail"}, {false}},
      // A tab ends the indentation, so the comment sits on a content line.
      {"a\n  \t// indented\nb",
       "Ident(\"a\") Newline Indent Ident(\"\\t\") Newline Dedent Ident(\"b\") Eof",
       {"// indented"},
       {true}},
      {"a\n    // deep\nb", "Ident(\"a\") Newline Ident(\"b\") Eof", {"// deep"}, {true}},
      {"\"// not a comment\"", "StringLit(\"// not a comment\") Eof", {}, {}},
      {"(a, // in brackets\n b)", "LParen Ident(\"a\") Comma Ident(\"b\") RParen Eof", {"// in brackets"}, {false}},
      {"//", "Eof", {"//"}, {true}},
  };
  for (const auto& c : cases) {
    LexedSource lexed = lex_checked(c.source);
    EXPECT_EQ(kinds_of(lexed), c.kinds) << c.source;
    std::vector<std::string> texts;
    std::vector<bool> own;
    for (const Comment& k : lexed.comments) {
      texts.emplace_back(k.text);
      own.push_back(k.own_line);
    }
    EXPECT_EQ(texts, c.texts) << c.source;
    EXPECT_EQ(own, c.own_line) << c.source;
  }
}

// The comment starts at 2 and the line break is at 10, so the span covers 8 characters while the
// trimmed text has 5.
TEST(Lexer, CommentSpanCoversUntrimmedText) {
  LexedSource lexed = lex_checked("x // hi   \n");
  ASSERT_EQ(lexed.comments.size(), 1u);
  EXPECT_EQ(lexed.comments[0].span, (Span{0, 2, 10}));
  EXPECT_EQ(lexed.comments[0].text, "// hi");
}

// Indent, Dedent and Eof have no width. A line break sets newline_before on the next token only if
// no Newline token stands for it: x after two leading breaks has it, as does b inside the
// brackets, but the Indent after a Newline does not. After a string that spans lines, columns
// count from the last line: c is at 6, its line starts at 3, so its column is 6 - 3 + 1 = 4.
TEST(Lexer, PositionsAndColumns) {
  struct Expected {
    TokenKind kind;
    uint32_t start, end, column;
    bool newline_before;
  };
  struct Case {
    std::string source;
    std::vector<Expected> tokens;
  };
  using K = TokenKind;
  const std::vector<Case> cases = {
      {"", {{K::Eof, 0, 0, 1, false}}},
      {"   ", {{K::Eof, 3, 3, 4, false}}},
      {"\n\nx", {{K::Ident, 2, 3, 1, true}, {K::Eof, 3, 3, 2, false}}},
      {"a\n  b",
       {{K::Ident, 0, 1, 1, false},
        {K::Newline, 1, 2, 2, false},
        {K::Indent, 4, 4, 3, false},
        {K::Ident, 4, 5, 3, false},
        {K::Dedent, 5, 5, 4, false},
        {K::Eof, 5, 5, 4, false}}},
      {"(a,\n b)",
       {{K::LParen, 0, 1, 1, false},
        {K::Ident, 1, 2, 2, false},
        {K::Comma, 2, 3, 3, false},
        {K::Ident, 5, 6, 2, true},
        {K::RParen, 6, 7, 3, false},
        {K::Eof, 7, 7, 4, false}}},
      // Columns count characters, not bytes: each of these is one character.
      {"\u00e4\U0001F600 x",
       {{K::Ident, 0, 1, 1, false}, {K::Ident, 1, 2, 2, false}, {K::Ident, 3, 4, 4, false}, {K::Eof, 4, 4, 5, false}}},
      {"\"a\nb\" c", {{K::StringLit, 0, 5, 1, false}, {K::Ident, 6, 7, 4, false}, {K::Eof, 7, 7, 5, false}}},
  };
  for (const auto& c : cases) {
    LexedSource lexed = lex_checked(c.source);
    // Stops the test on a difference in length, since the loop below indexes both lists; the
    // message shows the kinds that were found.
    ASSERT_EQ(lexed.tokens.size(), c.tokens.size()) << c.source << ": " << kinds_of(lexed);
    for (std::size_t i = 0; i < c.tokens.size(); ++i) {
      const Token& t = lexed.tokens[i];
      const Expected& e = c.tokens[i];
      SCOPED_TRACE(c.source + " token " + std::to_string(i));
      EXPECT_EQ(t.kind, e.kind);
      EXPECT_EQ(lexed.span(t), (Span{0, e.start, e.end}));
      EXPECT_EQ(lexed.column(t), e.column);
      EXPECT_EQ(t.newline_before, e.newline_before);
    }
  }
}

// Holes are lexed before the string that holds them, so the conversion from
// bytes to characters steps back to the string's start and forward again; every
// span and column around it must still count characters.
TEST(Lexer, CharacterPositionsAroundAMultiLineStringWithHoles) {
  const LexedSource lexed = lex_checked("\u00e4 = \"\u00f6${x}\n\u00fc${ y }\" // \u00e9\nz");
  // Prints each token as "Kind start-end@column", so one comparison covers a whole list and a
  // failure is readable.
  auto positions = [&lexed](std::span<const Token> tokens) {
    std::vector<std::string> out;
    for (const Token& t : tokens)
      out.push_back(std::string(token_kind_name(t.kind)) + " " + std::to_string(t.start) + "-" + std::to_string(t.end) +
                    "@" + std::to_string(lexed.column(t)));
    return out;
  };
  // The Newline's line starts at the ü.
  EXPECT_EQ(positions(lexed.tokens), (std::vector<std::string>{"Ident 0-1@1", "Eq 2-3@3", "InterpString 4-19@5",
                                                               "Newline 24-25@14", "Ident 25-26@1", "Eof 26-26@2"}));
  // x and its Eof on the first line; y and its Eof on the second.
  EXPECT_EQ(positions(lexed.hole_tokens),
            (std::vector<std::string>{"Ident 8-9@9", "Eof 10-10@11", "Ident 15-16@5", "Eof 18-18@8"}));
  ASSERT_EQ(lexed.comments.size(), 1u);
  EXPECT_EQ(lexed.comments[0].span, (Span{0, 20, 24}));
  // In bytes the text is longer, since ä, ö, ü and é take two each.
  EXPECT_EQ(lexed.char_count, 26u);
}

// Offsets count characters: a text lexes to the same spans as the text with
// each non-ASCII character replaced by an ASCII one of the same class, however
// long the ASCII stretches between them and whether or not a hole is left open.
TEST(Lexer, SpansCountCharactersAcrossLongAsciiStretches) {
  // 704 ASCII characters in a row, placed before, between and after the lines that mix in wider
  // characters.
  const std::string filler = "// " + std::string(700, 'a') + "\n";
  const std::string body =
      filler + "val \u00e9t\u00e9 = \"\u2713 ${\u00e9t\u00e9 + 1} and ${\"${x}\u2713\"}\" // \u2713\u00e9\n" + filler +
      "  g(\u2713, \"" + std::string(600, 'b') + "\u00e9\") // \u00e9\n" + filler + "z\n";
  // Keeps the character class: é becomes a letter and ✓ another stray character, so both texts
  // must split into the same tokens.
  auto ascii = [](std::string text) {
    // Each search starts over from the front and ends because the replacement never contains what
    // is searched for.
    for (auto [from, to] : {std::pair{"\u00e9", "e"}, std::pair{"\u2713", "#"}})
      for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, std::string(from).size(), to);
    return text;
  };
  // The second text opens a string, a hole, a brace and two parentheses before the body and does
  // not close them itself, so the body is lexed inside the hole.
  for (const std::string& text : {body, "\"${{(b(" + body}) {
    const LexedSource mixed = lex_checked(text), plain = lex_checked(ascii(text));
    // Leaves out names and string contents, which differ between the two texts by design, and
    // keeps kind, range and newline flag.
    auto spans = [](const LexedSource& lexed) {
      std::vector<std::string> out;
      for (const auto* list : {&lexed.tokens, &lexed.hole_tokens})
        for (const Token& t : *list)
          out.push_back(std::string(token_kind_name(t.kind)) + " " + std::to_string(t.start) + "-" +
                        std::to_string(t.end) + (t.newline_before ? " nl" : ""));
      for (const Comment& c : lexed.comments)
        out.push_back("comment " + std::to_string(c.span.start) + "-" + std::to_string(c.span.end));
      return out;
    };
    EXPECT_EQ(spans(mixed), spans(plain));
    // Line starts are character offsets too; byte offsets would drift apart after the first é.
    EXPECT_EQ(mixed.line_starts, plain.line_starts);
    EXPECT_EQ(mixed.char_count, plain.char_count);
  }
}

TEST(Lexer, InvalidUtf8BecomesReplacementCharacters) {
  // Each maximal invalid subsequence is one U+FFFD, i.e. one stray-character Ident.
  struct Case {
    std::string source;
    std::u32string chars;
  };
  // A sequence cut short, such as E2 82, counts once because its bytes are a correct beginning. In
  // ED A0 80 the second byte cannot follow the first, so all three count singly, as do the four of
  // F4 90 80 80. The first source is split into two literals because `\xFF` followed by b would be
  // read as one longer hex escape.
  const std::vector<Case> cases = {
      {"a\xFF"
       "b",
       U"a\uFFFDb"},
      {"\xE2\x82", U"\uFFFD"},
      {"\xE2\x82x", U"\uFFFDx"},
      {"\xF0\x9F\x98", U"\uFFFD"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\"\xFF\"", U"\"\uFFFD\""},
  };
  for (const auto& c : cases) {
    LexedSource lexed = lex_checked(c.source);
    // Printed with escapes, as the raw bytes are not valid text for a message.
    SCOPED_TRACE(::testing::PrintToString(c.source));
    EXPECT_EQ(lexed.char_count, c.chars.size());
    // Every span counts the replacement characters: a stray one is an Ident of
    // exactly that character, a string literal holds them between its quotes.
    for (const Token& t : lexed.tokens) {
      // Token offsets index the decoded characters directly, which holds only if each replacement
      // counts as one.
      std::u32string covered = c.chars.substr(t.start, t.end - t.start);
      if (t.kind == TokenKind::Ident) {
        EXPECT_EQ(lexed.text(t), encode_utf8(covered));
      } else if (t.kind == TokenKind::StringLit) {
        EXPECT_EQ("\"" + std::string(lexed.text(t)) + "\"", encode_utf8(covered));
      }
    }
  }
  LexedSource lexed = lex_checked("a\xFF");
  EXPECT_EQ(kinds_of(lexed), "Ident(\"a\") Ident(\"\uFFFD\") Eof");
}

TEST(Lexer, FileIdIsCopiedIntoSpans) {
  // Calls lex directly because lex_checked takes no file id. The source has a top-level token, a
  // hole and a comment, so spans from each of the three lists are checked.
  LexedSource lexed = lex("a \"${b}\" // c", 7);
  ASSERT_EQ(lexed.comments.size(), 1u);
  EXPECT_EQ(lexed.comments[0].span.file_id, 7u);
  for (const Token& t : lexed.tokens) EXPECT_EQ(lexed.span(t).file_id, 7u);
  for (const Token& t : lexed.hole_tokens) EXPECT_EQ(lexed.span(t).file_id, 7u);
}

// Keywords are recognised from a word's first eight characters: longer words
// and look-alikes stay names, and every repeat of a name shares its storage.
TEST(Lexer, NamesAndKeywordLookAlikes) {
  // Covers one letter more, one letter less and a different case. "foreigns" has eight letters and
  // so fills a key completely, differing from "foreign" only in the last byte.
  expect_kinds({
      {"iff vals types foreigns matc nul i",
       "Ident(\"iff\") Ident(\"vals\") Ident(\"types\") "
       "Ident(\"foreigns\") Ident(\"matc\") Ident(\"nul\") "
       "Ident(\"i\") Eof"},
      {"foreign If", "Foreign Ident(\"If\") Eof"},
  });
  // Lengths of 8, 9, 16 and 17 with common beginnings: names told apart by their first 8 or 16
  // characters alone would be merged. The last two long ones differ in the final letter only.
  const std::vector<std::string> words = {
      "abcdefgh", "abcdefghi", "abcdefghijklmnop", "abcdefghijklmnopq", "abcdefghijklmnopr", "caf\u00e9", "cafe",
      "x1",       "x_1"};
  std::string source;
  // Each word appears twice in a row, so word i owns the Idents 2 * i and 2 * i + 1.
  for (const auto& w : words) source += w + " " + w + "\n";
  LexedSource lexed = lex_checked(source);
  std::vector<const Token*> idents;
  for (const Token& t : lexed.tokens)
    if (t.kind == TokenKind::Ident) idents.push_back(&t);
  ASSERT_EQ(idents.size(), words.size() * 2);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Token& first = *idents[2 * i];
    const Token& again = *idents[2 * i + 1];
    EXPECT_EQ(lexed.text(first), words[i]);
    // A repeated name shares the first one's storage.
    EXPECT_EQ(lexed.text(first).data(), lexed.text(again).data()) << words[i];
  }
}

// A name's end is found several bytes at a time: every length around those
// steps, at the end of the text and before each kind of byte that stops it or
// continues it, in and out of a hole.
TEST(Lexer, NamesEndWhereTheirCharactersStop) {
  struct Follower {
    std::string bytes;
    std::string joined;  // what of it belongs to the name
  };
  // é and z carry a name on; the dash, the DEL byte, `@` and the other followers end it. The empty
  // entry puts the name at the very end of the text.
  const std::vector<Follower> followers = {
      {"", ""}, {" z", ""}, {"(", ""}, {".q", ""}, {"\u00e9", "\u00e9"}, {"\u00e9z", "\u00e9z"},
      {"\u2014", ""}, {"\x7f", ""}, {"@", ""}, {"\n", ""},
  };
  // Mixes lower and upper case, digits and underscores, so each class turns up at several offsets.
  // The first character is a letter, so any prefix is a name, and none of them is a keyword.
  const std::string letters = "aZ_9bY8cX7dW6eV5fU4";
  for (std::size_t length = 1; length <= 18; ++length) {
    const std::string name = letters.substr(0, length);
    for (const Follower& f : followers) {
      // The second prefix opens a hole that is never closed, so the name is lexed as the hole's
      // first token.
      for (const std::string& before : {std::string(), std::string("\"${")}) {
        const std::string source = before + name + f.bytes;
        SCOPED_TRACE(source);
        const LexedSource lexed = lex_checked(source);
        std::span<const Token> tokens = lexed.tokens;
        if (!before.empty()) {
          auto parts = lexed.parts_of(lexed.tokens[0]);
          ASSERT_EQ(parts.size(), 1u);
          tokens = lexed.tokens_of(parts[0]);
        }
        ASSERT_FALSE(tokens.empty());
        const std::string expected = name + f.joined;
        EXPECT_EQ(lexed.text(tokens[0]), expected);
        // Byte size and character offset agree here because the prefix is pure ASCII.
        EXPECT_EQ(tokens[0].start, before.size());
        // The span counts characters, so the expected name is decoded before its length is
        // compared; with é appended, its byte size would be one too large.
        EXPECT_EQ(tokens[0].end - tokens[0].start, decode_utf8(expected).size());
      }
    }
  }
}

// Token and comment texts must still be found through the new owner after the move; only `moved`
// is read from here on.
TEST(Lexer, TextsOutliveAMove) {
  LexedSource lexed = lex_checked("name \"text\" // note");
  LexedSource moved = std::move(lexed);
  EXPECT_EQ(moved.text(moved.tokens[0]), "name");
  EXPECT_EQ(moved.text(moved.tokens[1]), "text");
  EXPECT_EQ(moved.comments[0].text, "// note");
}

TEST(Lexer, AHandedOnTokenBufferKeepsNothingOfTheEarlierText) {
  // The buffer of a dropped lex serves the next one; a shorter text must see
  // only its own tokens.
  std::string long_text;
  // Each line gives ten tokens, its Newline included, so this lex fills about five times as many
  // entries as the next one.
  for (int i = 0; i < 2000; ++i) long_text += "val x" + std::to_string(i) + " = f(\"s\", 1.5)\n";
  std::string short_text;
  for (int i = 0; i < 2000; ++i) short_text += "b\n";
  { LexedSource big = lex_checked(long_text); }
  LexedSource again = lex_checked(short_text);
  // 2000 names, 2000 Newlines and one Eof. A larger count would mean entries left over from the
  // longer text.
  ASSERT_EQ(again.tokens.size(), 4001u);
  for (std::size_t i = 0; i + 1 < again.tokens.size(); ++i)
    ASSERT_EQ(again.tokens[i].kind, i % 2 ? TokenKind::Newline : TokenKind::Ident) << i;
  EXPECT_EQ(again.tokens.back().kind, TokenKind::Eof);
}

}  // namespace
}  // namespace kiv::lex
