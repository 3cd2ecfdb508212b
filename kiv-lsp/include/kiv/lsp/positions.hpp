#pragma once
// Conversions between character offsets (code points, as in every Span) and LSP
// positions (line, UTF-16 column). Only the line feed ends a line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/common/diagnostic.hpp"
#include "kiv/common/span.hpp"
#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {

// One per text: where each line starts (in characters and bytes) and whether it
// is all ASCII. Conversions find the line in O(log n); on an ASCII line the
// column is arithmetic, and only a line with other characters is decoded, from a
// copy of that line kept here. Invalid UTF-8 is read as the lexer reads it: each
// maximal invalid subsequence is one character, U+FFFD.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text);

  // An offset at or past the end gives the end of the text.
  Position position(uint32_t char_offset) const;
  // A column past its line's end clamps to the line feed; a line past the last
  // clamps to the end; a column inside a surrogate pair gives the next character.
  uint32_t offset(Position position) const;
  Range range(Span span) const { return {position(span.start), position(span.end)}; }

  uint32_t char_count() const { return chars_; }
  // Byte index of a character's start; the end of the text past the last one.
  std::size_t byte_of(uint32_t char_offset) const;
  // The number of characters that start before the byte index.
  uint32_t char_of(std::size_t byte_offset) const;
  uint32_t line_of(uint32_t char_offset) const;
  Position end() const { return position(char_count()); }

 private:
  static constexpr uint32_t kAsciiLine = UINT32_MAX;
  struct Line {
    uint32_t first_char;
    uint32_t first_byte;
    uint32_t copy_at;  // where the line's bytes start in `wide_lines_`; kAsciiLine if all ASCII
  };

  uint32_t line_of_byte(std::size_t byte_offset) const;
  uint32_t line_end_char(uint32_t line) const;  // the line feed's index, or the end of the text
  // The bytes of a line that is not all ASCII, its line feed included.
  std::string_view wide_line(uint32_t line) const;

  std::vector<Line> lines_;
  std::string wide_lines_;  // the lines that are not all ASCII, one after another
  uint32_t chars_ = 0;
  uint32_t bytes_ = 0;
};

Range span_to_range(std::string_view text, Span span);
uint32_t position_to_offset(std::string_view text, uint32_t line, uint32_t character);
uint32_t byte_to_char_index(std::string_view text, std::size_t byte_offset);
// Byte index of a character offset; the end of the text past the last character.
std::size_t char_to_byte_index(std::string_view text, uint32_t char_offset);
// The identifier (ASCII letters, digits, "_") around the offset; possibly empty.
std::string_view word_at(std::string_view text, uint32_t char_offset);

LspDiagnostic to_lsp_diagnostic(const LineIndex& index, const Diagnostic& diagnostic);
LspDiagnostic to_lsp_diagnostic(std::string_view text, const Diagnostic& diagnostic);
// The quoted name proposed by a "did you mean" hint, if any.
std::optional<std::string> suggestion_in_hint(std::string_view hint);

}  // namespace kiv::lsp
