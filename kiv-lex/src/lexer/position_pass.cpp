#include "position_pass.hpp"

#include <algorithm>

namespace kiv::lex {

void PositionCursor::place_in_hole(Token& t) {
  const uint32_t start = t.span.start;
  if (start < hole_from_ || start > hole_to_) {
    auto it = std::lower_bound(newlines_.begin(), newlines_.end(), start);
    hole_line_start_ = it == newlines_.begin() ? 0 : *(it - 1) + 1;
    hole_from_ = hole_line_start_;
    hole_to_ = it == newlines_.end() ? UINT32_MAX : *it;
  }
  t.column = start - hole_line_start_ + 1;
  t.newline_before = false;
}

}  // namespace kiv::lex
