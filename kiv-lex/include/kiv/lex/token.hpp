#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/common/num_suffix.hpp"
#include "kiv/common/span.hpp"

namespace kiv::lex {

// The numbering is fixed; parser messages print these names.
enum class TokenKind : uint8_t {
  StringLit, IntLit, FloatLit, True, False, Null, Ident,
  Val, Var, Type, Export, If, Then, Else, Match, Is, Has, When, Import, As, Foreign,
  Plus, Minus, Star, Slash, Percent, EqEq, NotEq, Lt, LtEq, Gt, GtEq, And, Or,
  QuestionQuestion, Eq, Arrow, Dot, DotDotDot, Pipe, Amp, Caret, Tilde, Bang,
  LParen, RParen, LBrace, RBrace, LBracket, RBracket, Comma, Colon, Semicolon,
  InterpolStart, InterpolEnd, InterpString, Newline, Indent, Dedent, Eof,
};

inline constexpr int kTokenKindCount = 60;
static_assert(static_cast<int>(TokenKind::Eof) == kTokenKindCount - 1);

// The bare name: "RParen", "IntLit", …
std::string_view token_kind_name(TokenKind kind);

// A contiguous run of entries in one of the flat side tables of a LexedSource.
// Trivial so it can sit in the token's payload union; value-initialise it.
struct IndexRange {
  uint32_t first;
  uint32_t count;
  friend constexpr bool operator==(IndexRange, IndexRange) = default;
};

// One lexical token, 32 bytes. Payloads by kind:
//   StringLit, Ident   -> text() (decoded, UTF-8, owned by the LexedSource's pool)
//   IntLit             -> int_value, suffix; `negative` when written with its `-`
//   FloatLit           -> float_value, suffix
//   InterpString       -> parts (range into LexedSource::interp_parts)
struct Token {
  Span span;
  uint32_t column = 1;
  union {
    int64_t int_value = 0;
    double float_value;
    IndexRange parts;
    const char* text_data;  // StringLit and Ident
  };
  uint32_t text_size = 0;
  TokenKind kind = TokenKind::Eof;
  uint8_t suffix_byte = kNoNumSuffix;
  bool newline_before = false;
  bool negative = false;

  // The text of a StringLit or Ident; empty for every other kind.
  std::string_view text() const {
    return kind == TokenKind::StringLit || kind == TokenKind::Ident
               ? std::string_view(text_data, text_size)
               : std::string_view();
  }
  void set_text(std::string_view t) {
    text_data = t.data();
    text_size = static_cast<uint32_t>(t.size());
  }
  std::optional<NumSuffix> suffix() const { return unpack_num_suffix(suffix_byte); }
  bool is(TokenKind k) const { return kind == k; }

  // Kind and payload equality (span and layout fields are not compared).
  // Interpolated strings compare by their part ranges.
  bool same_kind_and_payload(const Token& other) const;
};

static_assert(sizeof(Token) == 32, "tokens stay small");

}  // namespace kiv::lex
