#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/common/source_text.hpp"
#include "kiv/common/string_pool.hpp"
#include "kiv/lex/comment.hpp"
#include "kiv/lex/token.hpp"

namespace kiv::lex {

// One part of an interpolated string: a literal run (never empty) or the tokens
// of one `${…}` hole, which always end with an Eof token.
struct InterpPart {
  enum class Kind : uint8_t { Literal, Expr };
  Kind kind = Kind::Literal;
  std::string_view text;  // Literal
  IndexRange tokens{};    // Expr: range into LexedSource::hole_tokens
};

// Everything the lexer produces for one source text. Positions in every span are
// code-point offsets into the text. All texts are views into `strings`; moving
// the whole value (or just `strings`) keeps them valid.
struct LexedSource {
  uint32_t file_id = 0;
  uint32_t char_count = 0;  // length of the text in code points
  TokenBuffer tokens;       // exactly one Eof, last
  std::vector<Comment> comments;
  std::vector<InterpPart> interp_parts;
  TokenBuffer hole_tokens;  // behind an open hole, most of the text's tokens
  // Token payloads, by the kind of token (see Token); a text's is in `strings`.
  std::vector<uint64_t> numbers;  // an IntLit's int64_t or a FloatLit's double, bit for bit
  std::vector<IndexRange> interp_spans;
  // Code-point offset of each line's first character, the first line's 0 included.
  std::vector<uint32_t> line_starts;
  StringPool strings;

  LexedSource() = default;
  LexedSource(LexedSource&&) noexcept = default;
  LexedSource& operator=(LexedSource&&) noexcept = default;
  // Hands the token buffers on to the next lex (see take_token_buffer).
  ~LexedSource();

  Span span(const Token& token) const { return Span{file_id, token.start, token.end}; }
  // 1-based, in code points from the start of the token's line.
  uint32_t column(const Token& token) const;
  // The text of a StringLit or Ident; empty for every other kind.
  std::string_view text(const Token& token) const;
  int64_t int_value(const Token& int_lit) const;
  double float_value(const Token& float_lit) const;
  std::span<const InterpPart> parts_of(const Token& interp_string) const;
  std::span<const Token> tokens_of(const InterpPart& hole) const;
};

// An empty token list with room for at least `capacity` tokens: the buffer of
// an earlier lex when one is spare (its pages are already mapped), else a new one.
TokenBuffer take_token_buffer(std::size_t capacity);

// Lexes a UTF-8 text (invalid bytes become U+FFFD). Never fails.
LexedSource lex(std::string_view source, uint32_t file_id = 0);
// Same, over a text already checked and indexed (the formatter keeps one).
LexedSource lex(const SourceText& source, uint32_t file_id = 0);

// Debug forms as parser messages print them: `RParen`, `IntLit(5, None)`,
// `StringLit("a\"b")`, `InterpString([Literal("a "), Expr([Token { … }, …])])`.
// The LexedSource is needed for the parts of interpolated strings. A form
// longer than `max_bytes` is cut at a character and ends with "…".
std::string debug_kind(const Token& token, const LexedSource& source, std::size_t max_bytes = std::string::npos);
// The most of a token's form a message quotes: behind an open hole a string
// holds the rest of the text, and each message about it would copy all of it.
inline constexpr std::size_t kMessageFormBytes = 1024;
std::string debug_token(const Token& token, const LexedSource& source);
// Payload-free kinds only need the kind itself.
std::string debug_kind(TokenKind kind);

// Helpers for the debug forms, shared with other printers.
std::string debug_quoted(std::string_view text);  // "a\"b"
std::string debug_float(double value);            // 2.0, 1.5, 1e16

}  // namespace kiv::lex
