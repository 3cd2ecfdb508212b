#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/common/huge_pages.hpp"
#include "kiv/common/num_suffix.hpp"

namespace kiv::lex {

// The numbering is fixed; parser messages print these names.
enum class TokenKind : uint8_t {
  StringLit,
  IntLit,
  FloatLit,
  True,
  False,
  Null,
  Ident,
  Val,
  Var,
  Type,
  Export,
  If,
  Then,
  Else,
  Match,
  Is,
  Has,
  When,
  Import,
  As,
  Foreign,
  Plus,
  Minus,
  Star,
  Slash,
  Percent,
  EqEq,
  NotEq,
  Lt,
  LtEq,
  Gt,
  GtEq,
  And,
  Or,
  QuestionQuestion,
  Eq,
  Arrow,
  Dot,
  DotDotDot,
  Pipe,
  Amp,
  Caret,
  Tilde,
  Bang,
  LParen,
  RParen,
  LBrace,
  RBrace,
  LBracket,
  RBracket,
  Comma,
  Colon,
  Semicolon,
  InterpolStart,
  InterpolEnd,
  InterpString,
  Newline,
  Indent,
  Dedent,
  Eof,
};

inline constexpr int kTokenKindCount = 60;
static_assert(static_cast<int>(TokenKind::Eof) == kTokenKindCount - 1);

// The bare name: "RParen", "IntLit", …
std::string_view token_kind_name(TokenKind kind);

// Whether the word lexes as a keyword (`true`, `false` and `null` among them)
// rather than as a name.
bool is_keyword(std::string_view word);

// A contiguous run of entries in one of the flat side tables of a LexedSource.
// Trivial so it can sit in the token's payload union; value-initialise it.
struct IndexRange {
  uint32_t first;
  uint32_t count;
  friend constexpr bool operator==(IndexRange, IndexRange) = default;
};

// The keywords that open a top-level declaration: at column 1 the parser
// resumes there after an error, and the formatter may cut its output there.
constexpr bool is_declaration_keyword(TokenKind k) {
  return k == TokenKind::Val || k == TokenKind::Var || k == TokenKind::Type || k == TokenKind::Export ||
         k == TokenKind::Import;
}

// One lexical token, 16 bytes: dense code has a token per three bytes of text,
// so the token list is most of what a lex keeps. Offsets are character (code
// point) offsets into the text; the column and the payload are read through
// the LexedSource (`column`, `text`, `int_value`, `float_value`, `parts_of`).
// `payload` indexes the table of its kind:
//   StringLit, Ident   -> 0 for the empty text, else the decoded UTF-8 text's
//                         number in LexedSource::strings plus one
//   IntLit, FloatLit   -> LexedSource::numbers; `negative` when written with its `-`.
//                         An IntLit from 0 to 2^31 - 1 holds its value, with kInlineIntBit.
//   InterpString       -> LexedSource::interp_spans (a range of interp_parts)
struct Token {
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t payload = 0;
  TokenKind kind = TokenKind::Eof;
  uint8_t suffix_byte = kNoNumSuffix;
  bool newline_before = false;
  bool negative = false;

  std::optional<NumSuffix> suffix() const { return unpack_num_suffix(suffix_byte); }
  bool is(TokenKind k) const { return kind == k; }
};

static_assert(sizeof(Token) == 16, "tokens stay small");

// Most integer literals are small: they keep their value in the payload, and
// the numbers table holds the rest.
inline constexpr uint32_t kInlineIntBit = 0x80000000u;
constexpr bool fits_inline_int(int64_t value) { return value >= 0 && value < int64_t{kInlineIntBit}; }

// A token list. Dense code has a token per three bytes of text, so the list of
// a large text is large enough for huge pages.
using TokenBuffer = std::vector<Token, HugePageAllocator<Token>>;

}  // namespace kiv::lex
