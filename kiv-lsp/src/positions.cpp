#include "kiv/lsp/positions.hpp"

#include <algorithm>

namespace kiv::lsp {
namespace {

// Length of the UTF-8 sequence starting with `lead`; invalid bytes count as one
// character each, as the lexer's replacement of bad input does for valid text.
std::size_t sequence_length(std::string_view text, std::size_t i, char32_t& cp) {
  auto b = static_cast<unsigned char>(text[i]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > text.size()) {
    cp = 0xFFFD;
    return 1;
  }
  cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    auto c = static_cast<unsigned char>(text[i + k]);
    if ((c >> 6) != 2) {
      cp = 0xFFFD;
      return 1;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  return n;
}

bool is_ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

LineIndex::LineIndex(std::string_view text) {
  line_starts_.push_back(0);
  utf16_before_.reserve(text.size() + 1);
  byte_before_.reserve(text.size() + 1);
  uint32_t units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    std::size_t n = sequence_length(text, i, cp);
    utf16_before_.push_back(units);
    byte_before_.push_back(uint32_t(i));
    units += cp >= 0x10000 ? 2 : 1;
    i += n;
    if (cp == '\n') line_starts_.push_back(uint32_t(utf16_before_.size()));
  }
  utf16_before_.push_back(units);
  byte_before_.push_back(uint32_t(text.size()));
}

uint32_t LineIndex::line_of(uint32_t char_offset) const {
  char_offset = std::min(char_offset, char_count());
  auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), char_offset);
  return uint32_t(it - line_starts_.begin() - 1);
}

Position LineIndex::position(uint32_t char_offset) const {
  char_offset = std::min(char_offset, char_count());
  uint32_t line = line_of(char_offset);
  return {line, utf16_before_[char_offset] - utf16_before_[line_starts_[line]]};
}

uint32_t LineIndex::offset(Position p) const {
  if (p.line >= line_starts_.size()) return char_count();
  uint32_t start = line_starts_[p.line];
  uint32_t line_end = p.line + 1 < line_starts_.size() ? line_starts_[p.line + 1] - 1 : char_count();
  uint64_t wanted = uint64_t(utf16_before_[start]) + p.character;
  auto first = utf16_before_.begin() + start, last = utf16_before_.begin() + line_end;
  auto it = std::lower_bound(first, last, wanted, [](uint32_t have, uint64_t w) { return have < w; });
  return uint32_t(it - utf16_before_.begin());
}

std::size_t LineIndex::byte_of(uint32_t char_offset) const {
  return byte_before_[std::min(char_offset, char_count())];
}

uint32_t LineIndex::char_of(std::size_t byte_offset) const {
  auto starts_end = byte_before_.end() - 1;  // the last entry is the total, no character's start
  return uint32_t(std::lower_bound(byte_before_.begin(), starts_end, byte_offset) - byte_before_.begin());
}

Range span_to_range(std::string_view text, Span span) { return LineIndex(text).range(span); }

uint32_t position_to_offset(std::string_view text, uint32_t line, uint32_t character) {
  return LineIndex(text).offset({line, character});
}

uint32_t byte_to_char_index(std::string_view text, std::size_t byte_offset) {
  uint32_t chars = 0;
  std::size_t i = 0;
  while (i < text.size() && i < byte_offset) {
    char32_t cp;
    i += sequence_length(text, i, cp);
    ++chars;
  }
  return chars;
}

std::string_view word_at(std::string_view text, uint32_t char_offset) {
  std::size_t pos = 0;
  for (uint32_t c = 0; c < char_offset && pos < text.size(); ++c) {
    char32_t cp;
    pos += sequence_length(text, pos, cp);
  }
  std::size_t start = pos, end = pos;
  while (start > 0 && is_ident_byte(text[start - 1])) --start;
  while (end < text.size() && is_ident_byte(text[end])) ++end;
  return text.substr(start, end - start);
}

std::optional<std::string> suggestion_in_hint(std::string_view hint) {
  std::string lowered(hint);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (lowered.find("did you mean") == std::string::npos) return std::nullopt;
  std::size_t open = hint.find_first_of("\"'");
  if (open == std::string_view::npos) return std::nullopt;
  std::size_t close = hint.find(hint[open], open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(hint.substr(open + 1, close - open - 1));
}

LspDiagnostic to_lsp_diagnostic(const LineIndex& index, const Diagnostic& d) {
  LspDiagnostic out;
  out.range.start = index.position(d.span.start);
  uint32_t widened = d.span.start == UINT32_MAX ? d.span.start : d.span.start + 1;
  out.range.end = index.position(std::max(d.span.end, widened));
  out.severity = d.is_error() ? LspSeverity::error : LspSeverity::warning;
  out.message = d.message;
  if (d.hint) out.suggestion = suggestion_in_hint(*d.hint);
  return out;
}

LspDiagnostic to_lsp_diagnostic(std::string_view text, const Diagnostic& d) {
  return to_lsp_diagnostic(LineIndex(text), d);
}

}  // namespace kiv::lsp
