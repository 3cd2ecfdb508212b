// What the printers read from the source text: lines, comments, spacing the
// user wrote, parentheses and the spelling of integer literals.
#include <algorithm>
#include <charconv>

#include "context.hpp"
#include "kiv/common/unicode.hpp"
#include "kiv/common/utf8.hpp"

namespace kiv::parse::fmt {

uint32_t Context::line_of(uint64_t pos) const { return lines.line_of(pos); }

bool Context::blank_line_before(uint32_t pos) const {
  if (!source || !line_starts) return false;
  uint32_t line = line_of(pos);
  if (line == 0) return false;
  uint64_t from = (*line_starts)[line - 1];
  uint64_t to = std::min<uint64_t>((*line_starts)[line] - 1, source->char_count());
  if (to <= from) return true;
  // Only spaces and carriage returns make no token: a tab or any other white
  // space is a one-character name, so its line is a statement, not a gap.
  for (char c : source->slice(static_cast<uint32_t>(from), static_cast<uint32_t>(to)))
    if (c != ' ' && c != '\r') return false;
  return true;
}

// Measured to the statement's first character: the key of a member chain is
// its last link, lines below where the statement starts.
bool Context::blank_after_leading_comments(uint32_t key, uint32_t head) const {
  if (!visible(key)) return false;
  std::span<const Comment> list = comments->leading_at(key);
  if (list.empty()) return false;
  return line_of(head) > line_of(list.back().span.start) + 1;
}

std::string Context::leading_comments_text(uint32_t pos, std::string_view indent, uint32_t before) const {
  if (!visible(pos)) return {};
  std::span<const Comment> list = comments->leading_at(pos);
  if (list.empty()) return {};
  std::string out;
  const Comment* prev = nullptr;
  for (const Comment& c : list) {
    if (c.span.start >= before) break;
    if (prev && line_of(c.span.start) > line_of(prev->span.start) + 1) out += '\n';
    out += indent;
    out += c.text;
    out += '\n';
    prev = &c;
  }
  return out;
}

// When an anchor inside `e` starts before `e` does (a chain or an operator
// whose left part holds a lambda or a branch), only the comments written above
// its first line are its own; one written inside it goes where the
// statement's check puts it.
std::string Context::leading_comments_above(const Expr& e, std::string_view indent) const {
  uint32_t pos = e.span().start;
  if (!has_comment_at(pos)) return {};
  uint32_t before = has_anchor_before_start(e) ? leftmost_start(e) : UINT32_MAX;
  return leading_comments_text(pos, indent, before);
}

std::string Context::trailing_comment_text(uint32_t pos) const {
  if (!visible(pos)) return {};
  const Comment* c = comments->trailing_at(pos);
  return c ? std::string(c->text) : std::string();
}

std::optional<uint32_t> Context::trailing_comment_start(uint32_t pos) const {
  if (!visible(pos)) return std::nullopt;
  const Comment* c = comments->trailing_at(pos);
  if (!c) return std::nullopt;
  return c->span.start;
}

uint32_t Context::first_leading_comment_start(uint32_t pos, uint32_t fallback) const {
  if (!visible(pos)) return fallback;
  std::span<const Comment> list = comments->leading_at(pos);
  if (list.empty()) return fallback;
  return list.front().span.start;
}

bool Context::has_comment_at(uint32_t pos) const {
  if (!visible(pos)) return false;
  if (pos == comments_above) return true;
  return comments->trailing_at(pos) || !comments->leading_at(pos).empty();
}

bool Context::is_left_out_body(const Expr& e, uint32_t keyword) const {
  if (!e.is<Expr::NullLit>() || !has_source()) return false;
  Span span = e.span();
  if (span.start <= keyword || span.end > source->char_count()) return false;
  return source->slice(span.start, span.end) != "null";
}

// The scans below run over the UTF-8 bytes: everything they look for is ASCII,
// and a character position becomes a byte offset once, at the start.

bool Context::comment_aligned_at(uint32_t key) const {
  auto p = trailing_comment_start(key);
  if (!p || !has_source() || *p == 0 || *p > source->char_count()) return false;
  const std::string_view s = source->bytes();
  std::size_t i = source->byte_of(*p);
  int spaces = 0;
  while (i > 0 && s[i - 1] == ' ') --i, ++spaces;
  if (i == 0) return false;
  return spaces >= 2 && s[i - 1] != '\n';
}

bool Context::equals_aligned_at(uint32_t pos) const {
  if (!source || pos >= source->char_count()) return false;
  const std::string_view s = source->bytes();
  for (std::size_t i = source->byte_of(pos); i < s.size() && s[i] != '\n'; ++i) {
    // An `=` inside a string literal is text, not the binding's.
    if (s[i] == '"') {
      for (++i; i < s.size() && s[i] != '"' && s[i] != '\n'; ++i)
        if (s[i] == '\\') ++i;
      if (i >= s.size() || s[i] == '\n') return false;
      continue;
    }
    if (s[i] != '=') continue;
    if (i + 1 < s.size() && s[i + 1] == '=') {
      ++i;
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == '>') continue;
    if (i == 0) return false;
    char before = s[i - 1];
    if (before == '!' || before == '<' || before == '>') continue;
    int spaces = 0;
    for (std::size_t j = i; j > 0 && s[j - 1] == ' '; --j) ++spaces;
    return spaces >= 2;
  }
  return false;
}

bool Context::arrows_aligned(const List<MatchArm>& arms) const {
  if (!source) return false;
  const std::string_view s = source->bytes();
  for (const MatchArm& arm : arms) {
    uint32_t from_char = arm.span.start;
    uint32_t to_char = std::min<uint32_t>(arm.body->span().start, source->char_count());
    if (to_char < from_char + 2) continue;
    std::size_t from = source->byte_of(from_char);
    std::size_t to = source->byte_of(to_char);
    std::size_t arrow = std::string_view::npos;
    for (std::size_t i = from; i + 1 < to; ++i)
      if (s[i] == '=' && s[i + 1] == '>') arrow = i;
    if (arrow == std::string_view::npos || arrow == from) continue;
    int spaces = 0;
    for (std::size_t j = arrow; j > from && s[j - 1] == ' '; --j) ++spaces;
    if (spaces >= 2) return true;
  }
  return false;
}

namespace {

// The `)` that closes the `(` at byte `open`, or npos.
std::size_t matching_close(std::string_view s, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < s.size(); ++i) {
    if (s[i] == '(') ++depth;
    else if (s[i] == ')' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

}  // namespace

// Parentheses written around the whole expression. Walking out from its
// start, a `(` closed inside the expression belongs to its first operand;
// the first one closed after it must be followed by nothing but white space
// and the closers of the expression's last operand.
bool Context::source_parenthesized(const Expr& e) const {
  if (!source) return false;
  const uint32_t start_char = leftmost_starts.of(e);
  const uint32_t end_char = rightmost_end(e);
  if (start_char == 0 || end_char >= source->char_count()) return false;
  const std::string_view s = source->bytes();
  const std::size_t last = source->byte_of(end_char);
  // Back over white space from the start: step to each character's lead byte.
  std::size_t open = source->byte_of(start_char);
  for (;;) {
    if (open == 0) return false;
    --open;
    while (open > 0 && (static_cast<unsigned char>(s[open]) & 0xC0) == 0x80) --open;
    if (is_white_space(source->decode_at(open))) continue;
    if (s[open] != '(') return false;
    // Every operand of a chain inside one pair of parentheses walks out to
    // the same `(`: its match is found once, not once per operand.
    auto [known, first] = closing_parens.try_emplace(open);
    if (first) known->second = matching_close(s, open);
    const std::size_t close = known->second;
    if (close == std::string_view::npos) return false;
    if (close < last) continue;
    for (std::size_t i = last; i < close; i += utf8_length(static_cast<unsigned char>(s[i])))
      if (s[i] != ')' && !is_white_space(source->decode_at(i))) return false;
    return true;
  }
}

bool Context::source_has_newline(uint32_t from, uint32_t to) const {
  if (!source) return false;
  uint32_t end = std::min<uint32_t>(to, source->char_count());
  if (from >= end) return false;
  return source->slice(from, end).find('\n') != std::string_view::npos;
}

namespace {

// The literal scans below work on the UTF-8 bytes: white space is trimmed a
// character at a time, and everything else they look for is ASCII.

bool white_space_at(std::string_view s, std::size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  std::size_t length = 0;
  return is_white_space(decode_utf8_at(s, at, length));
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && white_space_at(s, 0)) s.remove_prefix(utf8_length(static_cast<unsigned char>(s[0])));
  while (!s.empty()) {
    std::size_t last = s.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(s[last]) & 0xC0) == 0x80) --last;
    if (!white_space_at(s, last)) break;
    s.remove_suffix(s.size() - last);
  }
  return s;
}

std::optional<std::string_view> span_text(const SourceText* source, Span span) {
  if (!source || source->char_count() == 0 || span.start >= span.end || span.end > source->char_count())
    return std::nullopt;
  return trimmed(source->slice(span.start, span.end));
}

std::string_view before_suffix(std::string_view s) { return s.substr(0, s.find_first_of("ui")); }

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > 0x7F) return false;
  return true;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<std::string> Context::radix_literal_text(Span span, int64_t value) const {
  auto text = span_text(source, span);
  if (!text) return std::nullopt;
  bool negative = false;
  if (!text->empty() && (*text)[0] == '-') {
    negative = true;
    *text = trimmed(text->substr(1));
  }
  std::string_view digits = before_suffix(*text);
  if (digits.size() < 2 || !is_ascii(digits)) return std::nullopt;
  std::string lower = lowered(digits);
  int radix = lower.starts_with("0x") ? 16 : lower.starts_with("0b") ? 2 : lower.starts_with("0o") ? 8 : 0;
  if (!radix) return std::nullopt;
  std::string rest;
  for (std::size_t i = 2; i < lower.size(); ++i)
    if (lower[i] != '_') rest += lower[i];
  const char* b = rest.data();
  const char* e = rest.data() + rest.size();
  bool minus = false;
  if (b != e && (*b == '+' || *b == '-')) minus = *b == '-', ++b;
  int64_t number = 0;
  auto res = std::from_chars(b, e, number, radix);
  if (res.ec != std::errc() || res.ptr != e || b == e) return std::nullopt;
  if (minus) number = -number;
  if (negative) {
    if (number == INT64_MIN) return std::nullopt;
    number = -number;
  }
  if (number != value) return std::nullopt;
  std::string spelling(trimmed(digits));
  return negative ? "-" + spelling : spelling;
}

std::optional<std::string> Context::decimal_literal_text(Span span, int64_t value) const {
  auto text = span_text(source, span);
  if (!text || (!text->empty() && (*text)[0] == '-')) return std::nullopt;
  std::string_view digits = before_suffix(*text);
  if (digits.size() > 1 && is_ascii(digits)) {
    std::string lower = lowered(digits.substr(0, 2));
    if (lower == "0x" || lower == "0b" || lower == "0o") return std::nullopt;
  }
  std::string_view kept = trimmed(digits);
  if (!is_ascii(kept)) return std::nullopt;
  std::string clean;
  for (char c : kept)
    if (c != '_') clean += c;
  if (clean.empty()) return std::nullopt;
  uint64_t number = 0;
  auto res = std::from_chars(clean.data(), clean.data() + clean.size(), number, 10);
  if (res.ec != std::errc() || res.ptr != clean.data() + clean.size()) return std::nullopt;
  if (number != static_cast<uint64_t>(value)) return std::nullopt;
  return clean;
}

}  // namespace kiv::parse::fmt
