#include "position_pass.hpp"

#include <algorithm>
#include <vector>

namespace kiv::lex {
namespace {

// Top-level tokens come in non-decreasing start order, so one forward walk
// finds both the line breaks between tokens and each token's line start.
void fill_top_level(std::vector<Token>& tokens, const std::u32string& chars) {
  std::size_t furthest_end = 0;
  std::size_t scanned = 0;     // chars before this index have been looked at
  std::size_t line_start = 0;  // index just after the last newline seen
  for (Token& t : tokens) {
    const std::size_t start = t.span.start;
    bool newline_between = false;
    if (start > furthest_end) {
      newline_between =
          std::find(chars.begin() + furthest_end, chars.begin() + start, U'\n') !=
          chars.begin() + start;
    }
    t.newline_before = newline_between;
    furthest_end = std::max<std::size_t>(furthest_end, t.span.end);
    for (; scanned < start; ++scanned) {
      if (chars[scanned] == '\n') line_start = scanned + 1;
    }
    t.column = static_cast<uint32_t>(start - line_start + 1);
  }
}

void fill_holes(std::vector<Token>& tokens, const std::u32string& chars) {
  if (tokens.empty()) return;
  std::vector<uint32_t> newlines;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] == '\n') newlines.push_back(static_cast<uint32_t>(i));
  }
  for (Token& t : tokens) {
    auto it = std::lower_bound(newlines.begin(), newlines.end(), t.span.start);
    const uint32_t line_start = it == newlines.begin() ? 0 : *(it - 1) + 1;
    t.column = t.span.start - line_start + 1;
    t.newline_before = false;
  }
}

}  // namespace

void fill_positions(LexedSource& source) {
  fill_top_level(source.tokens, source.chars);
  fill_holes(source.hole_tokens, source.chars);
}

}  // namespace kiv::lex
