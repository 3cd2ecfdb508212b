/*
 * Gives a token in a hole its 1-based byte column, keeping the bounds of the line last searched so
 * that further tokens on it need no new search.
 */
#include "position_pass.hpp"

namespace kiv::lex {

void PositionCursor::place_in_hole(Token& t) {
  const uint32_t start = t.span.start;
  if (start < hole_from_ || start > hole_to_) {
    uint32_t line_start = start;
    while (line_start > 0 && base_[line_start - 1] != '\n') --line_start;
    hole_line_start_ = line_start;
    hole_from_ = line_start;
    const uint32_t line_end = newline_from(start);
    hole_to_ = line_end < size_ ? line_end : UINT32_MAX;
  }
  t.column = start - hole_line_start_ + 1;
  t.newline_before = false;
}

}  // namespace kiv::lex
