#pragma once
// Conversions between character offsets (code points, as in every Span) and LSP
// positions (line, UTF-16 column). Only the line feed ends a line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/common/diagnostic.hpp"
#include "kiv/common/span.hpp"
#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {

// One per text: line starts and UTF-16 prefix sums, so each conversion is a search.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text);

  // An offset at or past the end gives the end of the text.
  Position position(uint32_t char_offset) const;
  // A column past its line's end clamps to the line feed; a line past the last
  // clamps to the end; a column inside a surrogate pair gives the next character.
  uint32_t offset(Position position) const;
  Range range(Span span) const { return {position(span.start), position(span.end)}; }

  uint32_t char_count() const { return uint32_t(utf16_before_.size() - 1); }
  // Byte index of a character's start; the end of the text past the last one.
  std::size_t byte_of(uint32_t char_offset) const;
  // The number of characters that start before the byte index.
  uint32_t char_of(std::size_t byte_offset) const;
  uint32_t line_of(uint32_t char_offset) const;
  Position end() const { return position(char_count()); }

 private:
  std::vector<uint32_t> line_starts_;   // character offset of each line's start
  std::vector<uint32_t> utf16_before_;  // UTF-16 units before each character, plus the total
  std::vector<uint32_t> byte_before_;   // bytes before each character, plus the total
};

Range span_to_range(std::string_view text, Span span);
uint32_t position_to_offset(std::string_view text, uint32_t line, uint32_t character);
uint32_t byte_to_char_index(std::string_view text, std::size_t byte_offset);
// The identifier (ASCII letters, digits, "_") around the offset; possibly empty.
std::string_view word_at(std::string_view text, uint32_t char_offset);

LspDiagnostic to_lsp_diagnostic(const LineIndex& index, const Diagnostic& diagnostic);
LspDiagnostic to_lsp_diagnostic(std::string_view text, const Diagnostic& diagnostic);
// The quoted name proposed by a "did you mean" hint, if any.
std::optional<std::string> suggestion_in_hint(std::string_view hint);

}  // namespace kiv::lsp
