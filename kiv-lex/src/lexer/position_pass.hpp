#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "kiv/lex/token.hpp"

namespace kiv::lex {

// Fills `newline_before` and `column` (in bytes) of the tokens as they are
// handed out. Top-level tokens come in non-decreasing start order, so one
// forward walk over the text's newlines finds both the breaks between tokens and
// each line start; the newlines are found as the walk reaches them.
class PositionCursor {
 public:
  explicit PositionCursor(std::string_view bytes)
      : base_(bytes.data()), size_(static_cast<uint32_t>(bytes.size())), next_newline_(newline_from(0)) {}

  void place(Token& t) {
    const uint32_t start = t.span.start;
    bool newline_between = false;
    while (next_newline_ < start) {
      line_start_ = next_newline_ + 1;
      newline_between = newline_between || next_newline_ >= furthest_end_;
      next_newline_ = newline_from(next_newline_ + 1);
    }
    t.newline_before = newline_between && start > furthest_end_;
    if (t.span.end > furthest_end_) furthest_end_ = t.span.end;
    t.column = start - line_start_ + 1;
  }

  // Hole tokens are made out of order; their line is looked up around them and
  // their `newline_before` is always false.
  void place_in_hole(Token& t);

 private:
  // The offset of the first newline at or after `from`; the text's size if none.
  uint32_t newline_from(uint32_t from) const {
    if (from >= size_) return size_;
    const void* nl = std::memchr(base_ + from, '\n', size_ - from);
    return nl ? static_cast<uint32_t>(static_cast<const char*>(nl) - base_) : size_;
  }

  const char* base_;
  uint32_t size_;
  uint32_t next_newline_;    // first newline not yet passed
  uint32_t line_start_ = 0;  // index just after the last newline passed
  uint32_t furthest_end_ = 0;
  // The line of the last hole token, so tokens of one line skip the look-up.
  uint32_t hole_from_ = 1;  // empty range until the first look-up
  uint32_t hole_to_ = 0;
  uint32_t hole_line_start_ = 0;
};

}  // namespace kiv::lex
