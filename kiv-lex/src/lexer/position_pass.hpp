#pragma once

#include <cstdint>
#include <vector>

#include "kiv/lex/token.hpp"

namespace kiv::lex {

// Fills `newline_before` and `column` of the top-level tokens as they are
// handed out. They come in non-decreasing start order, so one forward walk over
// the newline positions finds both the breaks between tokens and each line start.
class PositionCursor {
 public:
  // `newlines` holds the offset of every newline character, in order.
  explicit PositionCursor(const std::vector<uint32_t>& newlines) : newlines_(newlines) {}

  void place(Token& t) {
    const uint32_t start = t.span.start;
    bool newline_between = false;
    for (; next_ < newlines_.size() && newlines_[next_] < start; ++next_) {
      line_start_ = newlines_[next_] + 1;
      newline_between = newline_between || newlines_[next_] >= furthest_end_;
    }
    t.newline_before = newline_between && start > furthest_end_;
    if (t.span.end > furthest_end_) furthest_end_ = t.span.end;
    t.column = start - line_start_ + 1;
  }

  // Hole tokens are made out of order; their column comes from a search and
  // their `newline_before` is always false.
  void place_in_hole(Token& t);

 private:
  const std::vector<uint32_t>& newlines_;
  std::size_t next_ = 0;     // first newline not yet passed
  uint32_t line_start_ = 0;  // index just after the last newline passed
  uint32_t furthest_end_ = 0;
  // The line of the last hole token, so tokens of one line skip the search.
  uint32_t hole_from_ = 1;  // empty range until the first search
  uint32_t hole_to_ = 0;
  uint32_t hole_line_start_ = 0;
};

}  // namespace kiv::lex
