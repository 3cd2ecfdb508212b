#include "position_pass.hpp"

#include <algorithm>

namespace kiv::lex {

void PositionCursor::place_in_hole(Token& t) const {
  auto it = std::lower_bound(newlines_.begin(), newlines_.end(), t.span.start);
  const uint32_t line_start = it == newlines_.begin() ? 0 : *(it - 1) + 1;
  t.column = t.span.start - line_start + 1;
  t.newline_before = false;
}

std::vector<uint32_t> newline_positions(const std::u32string& chars) {
  std::vector<uint32_t> out;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] == '\n') out.push_back(static_cast<uint32_t>(i));
  }
  return out;
}

}  // namespace kiv::lex
