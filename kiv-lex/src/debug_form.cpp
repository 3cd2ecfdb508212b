/*
 * Renders tokens and their payloads as the readable text that parser messages quote. A kind's form
 * is built from its name and the payload looked up in the LexedSource, so a token must be printed
 * with the source it came from. Interpolated strings recurse: parts lead to hole tokens, which may
 * hold further strings, all appended to one shared buffer. The byte limit works in two stages: the
 * appends stop early once the buffer is full, leaving brackets open, and the final cut trims the
 * overrun and marks it.
 */
#include <charconv>
#include <cmath>
#include <cstdio>

#include "kiv/common/utf8.hpp"
#include "kiv/lex/lexer.hpp"

namespace kiv::lex {
namespace {

std::string suffix_debug(const Token& t) {
  auto s = t.suffix();
  if (!s) return "None";
  return "Some(" + std::string(num_suffix_name(*s)) + ")";
}

// Decodes one code point at `i` (input is valid UTF-8: it came from the pool).
char32_t next_code_point(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // Keeps the reads inside the view when a sequence runs past its end. At least one byte is still
  // consumed, so a caller's loop ends.
  if (i + len > s.size()) len = static_cast<int>(s.size() - i);
  // The mask drops the length bits of the lead byte: for three bytes, 0xFF >> 4 leaves the low
  // four bits, so E2 80 A6 gives 0x2026.
  char32_t cp = len == 1 ? b : b & (0xFF >> (len + 1));
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// The appends stop once `out` reaches `limit` bytes; the caller cuts the rest.
void append_parts_debug(std::string& out, const Token& token, const LexedSource& source, std::size_t limit);
// Declared ahead because the two functions call each other and debug_kind, defined before them,
// needs the first.
void append_token_debug(std::string& out, const Token& token, const LexedSource& source, std::size_t limit);

// Cuts a form longer than `max_bytes` at a character boundary and marks the cut.
std::string cut_to(std::string form, std::size_t max_bytes) {
  if (form.size() <= max_bytes) return form;
  // The index is valid because the form is longer than the limit. The mark is added after the cut,
  // so the result can exceed the limit by up to its three bytes.
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(form[cut]) & 0xC0) == 0x80) --cut;
  form.resize(cut);
  form += "\u2026";
  return form;
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = next_code_point(text, i);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (is_control(c)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          append_utf8(out, c);
        }
    }
  }
  out += '"';
  return out;
}

std::string debug_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Zero would otherwise fall under the 1e-4 bound and get an exponent. The sign needs signbit, as
  // -0.0 compares equal to 0.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  // Shortest round-trip digits, then laid out in plain form for moderate
  // magnitudes and in exponent form for very large or very small ones.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string sign;
  if (sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  auto epos = sci.find('e');
  std::string mant = sci.substr(0, epos);
  // The exponent carries a sign and padding, as in 1.5e+00, which stoi accepts.
  int exp = std::stoi(sci.substr(epos + 1));
  std::string digits;
  for (char ch : mant) {
    if (ch != '.') digits += ch;
  }
  double mag = std::fabs(value);
  if (mag >= 1e16 || mag < 1e-4) {
    std::string m = digits.substr(0, 1);
    if (digits.size() > 1) {
      m += '.';
      m.append(digits, 1);
    }
    return sign + m + "e" + std::to_string(exp);
  }
  std::string out;
  // With digits 12, 0.00012 has point -3 and gets three zeros after "0."; 1200 has point 4 and is
  // padded to 1200.0. With digits 125 and point 2, the split gives 12.5.
  int point = exp + 1;  // digits before the decimal point
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return sign + out;
}

std::string debug_kind(TokenKind kind) { return std::string(token_kind_name(kind)); }

std::string debug_kind(const Token& token, const LexedSource& source, std::size_t max_bytes) {
  std::string name(token_kind_name(token.kind));
  switch (token.kind) {
    case TokenKind::StringLit:
    case TokenKind::Ident: return cut_to(name + "(" + debug_quoted(source.text(token)) + ")", max_bytes);
    case TokenKind::IntLit:
      return name + "(" + std::to_string(source.int_value(token)) + ", " + suffix_debug(token) + ")";
    case TokenKind::FloatLit:
      return name + "(" + debug_float(source.float_value(token)) + ", " + suffix_debug(token) + ")";
    case TokenKind::InterpString: {
      // One buffer for every nesting level: a copy per level made deep holes quadratic.
      std::string out = name + "([";
      append_parts_debug(out, token, source, max_bytes);
      out += "])";
      // If the appends stopped early, the buffer already held the limit, so the closing brackets
      // push it over and this cut is certain to mark it.
      return cut_to(std::move(out), max_bytes);
    }
    default: return name;
  }
}

std::string debug_token(const Token& token, const LexedSource& source) {
  std::string out;
  append_token_debug(out, token, source, std::string::npos);
  return out;
}

namespace {

void append_parts_debug(std::string& out, const Token& token, const LexedSource& source, std::size_t limit) {
  bool first_part = true;
  for (const InterpPart& part : source.parts_of(token)) {
    // Checked between parts only: a literal is quoted whole, so one long literal can overrun the
    // limit.
    if (out.size() >= limit) return;
    if (!first_part) out += ", ";
    first_part = false;
    if (part.kind == InterpPart::Kind::Literal) {
      out += "Literal(" + debug_quoted(part.text) + ")";
      continue;
    }
    out += "Expr([";
    bool first_token = true;
    for (const Token& t : source.tokens_of(part)) {
      if (out.size() >= limit) return;
      if (!first_token) out += ", ";
      first_token = false;
      append_token_debug(out, t, source, limit);
    }
    out += "])";
  }
}

void append_token_debug(std::string& out, const Token& token, const LexedSource& source, std::size_t limit) {
  out += "Token { kind: ";
  // Handled here rather than through debug_kind, which would build a separate string for each
  // nesting level.
  if (token.kind == TokenKind::InterpString) {
    out += token_kind_name(token.kind);
    out += "([";
    append_parts_debug(out, token, source, limit);
    out += "])";
  } else {
    out += debug_kind(token, source, limit);
  }
  out += ", span: " + debug_string(source.span(token)) +
         ", newline_before: " + (token.newline_before ? "true" : "false") +
         ", column: " + std::to_string(source.column(token)) + " }";
}

}  // namespace
}  // namespace kiv::lex
