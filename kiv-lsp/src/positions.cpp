/*
 * Converts between character offsets, byte offsets and editor positions, whose columns count
 * UTF-16 units. LineIndex records where each line starts in bytes and characters, and copies the
 * lines that are not ASCII into wide_lines_. A lookup finds its line by binary search; ASCII lines
 * are then plain arithmetic, while the others are decoded from their copy. The free functions that
 * take a text build a temporary index or walk from the start, so repeated lookups are cheaper on
 * one LineIndex.
 */
#include "kiv/lsp/positions.hpp"

#include <algorithm>
#include <cstring>

#include "kiv/common/utf8.hpp"

namespace kiv::lsp {
namespace {

// UTF-16 writes a character above U+FFFF as a surrogate pair.
uint32_t utf16_units(char32_t c) { return c >= 0x10000 ? 2 : 1; }

bool is_ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Characters of `bytes` that start before byte `limit`, each maximal invalid
// subsequence counting as one.
uint32_t count_chars_before(std::string_view bytes, std::size_t limit) {
  // A limit inside a character still counts that character: for a two-byte character at the start,
  // a limit of 1 gives 1.
  uint32_t chars = 0;
  for (std::size_t at = 0, length = 0; at < bytes.size() && at < limit; at += length, ++chars)
    decode_utf8_at(bytes, at, length);
  return chars;
}

// Byte index of the `n`th character of `bytes` (its size when there are fewer).
std::size_t byte_of_nth_char(std::string_view bytes, uint32_t n) {
  std::size_t at = 0, length = 0;
  for (; n > 0 && at < bytes.size(); --n, at += length) decode_utf8_at(bytes, at, length);
  return at;
}

}  // namespace

// A line includes its line feed, and the text after the last line feed is a line even when empty.
// "a\nb\n" gives lines starting at bytes 0, 2 and 4. lines_ therefore has at least one entry,
// which starts at 0, and the searches rely on that.
LineIndex::LineIndex(std::string_view text) : bytes_(uint32_t(text.size())) {
  const char* base = text.data();
  std::size_t from = 0;
  while (true) {
    const void* nl = std::memchr(base + from, '\n', text.size() - from);
    const std::size_t end = nl ? std::size_t(static_cast<const char*>(nl) - base) + 1 : text.size();
    const std::string_view line = text.substr(from, end - from);
    // The entry takes chars_ before this line's characters are added to it.
    Line entry{chars_, uint32_t(from), kAsciiLine};
    if (is_ascii(line)) {
      chars_ += uint32_t(line.size());
    } else {
      entry.copy_at = uint32_t(wide_lines_.size());
      wide_lines_.append(line);
      chars_ += count_chars_before(line, line.size());
    }
    lines_.push_back(entry);
    if (!nl) break;
    from = end;
  }
}

std::string_view LineIndex::wide_line(uint32_t line) const {
  // The copy holds the line's bytes unchanged, so its length is the distance to the next line's
  // first byte. Call this for lines with a copy only: in an ASCII line copy_at is the marker
  // kAsciiLine, not an offset.
  const uint32_t end_byte = line + 1 < lines_.size() ? lines_[line + 1].first_byte : bytes_;
  return std::string_view(wide_lines_).substr(lines_[line].copy_at, end_byte - lines_[line].first_byte);
}

uint32_t LineIndex::line_end_char(uint32_t line) const {
  return line + 1 < lines_.size() ? lines_[line + 1].first_char - 1 : chars_;
}

uint32_t LineIndex::line_of(uint32_t char_offset) const {
  // Finds the first line that starts after the offset; the one before it holds the offset. The
  // first line starts at 0, so there is one to step back to. A line feed belongs to the line it
  // ends.
  auto it = std::upper_bound(lines_.begin(), lines_.end(), std::min(char_offset, chars_),
                             [](uint32_t c, const Line& l) { return c < l.first_char; });
  return uint32_t(it - lines_.begin() - 1);
}

uint32_t LineIndex::line_of_byte(std::size_t byte_offset) const {
  auto it = std::upper_bound(lines_.begin(), lines_.end(), std::min<std::size_t>(byte_offset, bytes_),
                             [](std::size_t b, const Line& l) { return b < l.first_byte; });
  return uint32_t(it - lines_.begin() - 1);
}

Position LineIndex::position(uint32_t char_offset) const {
  char_offset = std::min(char_offset, chars_);
  const uint32_t line = line_of(char_offset);
  const Line& l = lines_[line];
  uint32_t left = char_offset - l.first_char;
  if (l.copy_at == kAsciiLine) return {line, left};
  const std::string_view bytes = wide_line(line);
  // For the characters a, U+1F600, b, offset 2 adds 1 and 2 units and gives column 3.
  uint32_t units = 0;
  for (std::size_t at = 0, length = 0; left > 0 && at < bytes.size(); --left, at += length)
    units += utf16_units(decode_utf8_at(bytes, at, length));
  return {line, units};
}

uint32_t LineIndex::offset(Position p) const {
  if (p.line >= lines_.size()) return chars_;
  const Line& l = lines_[p.line];
  const uint32_t last = line_end_char(p.line);
  // Added in 64 bits because a huge column from the client could wrap; the result is then held to
  // the line's end.
  if (l.copy_at == kAsciiLine) return uint32_t(std::min<uint64_t>(uint64_t(l.first_char) + p.character, last));
  // Walk to the first character at or past the column; the line feed stops the walk.
  const std::string_view bytes = wide_line(p.line);
  // A column inside a surrogate pair lands after the character: for a, U+1F600, b, columns 2 and 3
  // both give the offset of b.
  uint32_t index = l.first_char, units = 0;
  for (std::size_t at = 0, length = 0; index < last && units < p.character; ++index, at += length)
    units += utf16_units(decode_utf8_at(bytes, at, length));
  return index;
}

std::size_t LineIndex::byte_of(uint32_t char_offset) const {
  if (char_offset >= chars_) return bytes_;
  const uint32_t line = line_of(char_offset);
  const Line& l = lines_[line];
  const uint32_t n = char_offset - l.first_char;
  if (l.copy_at == kAsciiLine) return l.first_byte + n;
  return l.first_byte + byte_of_nth_char(wide_line(line), n);
}

uint32_t LineIndex::char_of(std::size_t byte_offset) const {
  if (byte_offset >= bytes_) return chars_;
  const uint32_t line = line_of_byte(byte_offset);
  const Line& l = lines_[line];
  const std::size_t n = byte_offset - l.first_byte;
  if (l.copy_at == kAsciiLine) return l.first_char + uint32_t(n);
  // A byte inside a character maps to the character after it, since the count includes the one
  // already begun.
  return l.first_char + count_chars_before(wide_line(line), n);
}

Range span_to_range(std::string_view text, Span span) { return LineIndex(text).range(span); }

uint32_t position_to_offset(std::string_view text, uint32_t line, uint32_t character) {
  return LineIndex(text).offset({line, character});
}

uint32_t byte_to_char_index(std::string_view text, std::size_t byte_offset) {
  return count_chars_before(text, byte_offset);
}

std::size_t char_to_byte_index(std::string_view text, uint32_t char_offset) {
  return byte_of_nth_char(text, char_offset);
}

// Grows both ways from the offset, so an offset just after a word still finds it; with no
// identifier byte on either side the result is empty. Bytes of multi-byte characters end a word.
std::string_view word_at(std::string_view text, uint32_t char_offset) {
  const std::size_t pos = byte_of_nth_char(text, char_offset);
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
  // The opening quote picks the closing one, so the other kind may stand inside: "it's" in double
  // quotes comes out whole. The text is cut from hint, not from lowered, to keep its case.
  std::size_t open = hint.find_first_of("\"'");
  if (open == std::string_view::npos) return std::nullopt;
  std::size_t close = hint.find(hint[open], open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(hint.substr(open + 1, close - open - 1));
}

LspDiagnostic to_lsp_diagnostic(const LineIndex& index, const Diagnostic& d) {
  LspDiagnostic out;
  out.range.start = index.position(d.span.start);
  // An empty span is widened by one character, so 5 to 5 becomes 5 to 6. The largest offset is
  // left as it is because adding one would wrap to 0. At the end of the text position clamps both
  // ends, and the range stays empty.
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
