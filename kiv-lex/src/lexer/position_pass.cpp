#include "position_pass.hpp"

#include <algorithm>
#include <vector>

namespace kiv::lex {
namespace {

std::vector<uint32_t> newline_positions(const std::u32string& chars) {
  std::vector<uint32_t> out;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] == '\n') out.push_back(static_cast<uint32_t>(i));
  }
  return out;
}

// Top-level tokens come in non-decreasing start order, so one forward walk over
// the newline positions finds both the breaks between tokens and each line start.
void fill_top_level(std::vector<Token>& tokens, const std::vector<uint32_t>& newlines) {
  std::size_t furthest_end = 0;
  std::size_t next = 0;        // first newline not yet passed
  std::size_t line_start = 0;  // index just after the last newline passed
  for (Token& t : tokens) {
    const std::size_t start = t.span.start;
    bool newline_between = false;
    for (; next < newlines.size() && newlines[next] < start; ++next) {
      line_start = newlines[next] + 1;
      newline_between = newline_between || newlines[next] >= furthest_end;
    }
    t.newline_before = newline_between && start > furthest_end;
    furthest_end = std::max<std::size_t>(furthest_end, t.span.end);
    t.column = static_cast<uint32_t>(start - line_start + 1);
  }
}

void fill_holes(std::vector<Token>& tokens, const std::vector<uint32_t>& newlines) {
  for (Token& t : tokens) {
    auto it = std::lower_bound(newlines.begin(), newlines.end(), t.span.start);
    const uint32_t line_start = it == newlines.begin() ? 0 : *(it - 1) + 1;
    t.column = t.span.start - line_start + 1;
    t.newline_before = false;
  }
}

}  // namespace

void fill_positions(LexedSource& source) {
  const std::vector<uint32_t> newlines = newline_positions(source.chars);
  fill_top_level(source.tokens, newlines);
  fill_holes(source.hole_tokens, newlines);
}

}  // namespace kiv::lex
