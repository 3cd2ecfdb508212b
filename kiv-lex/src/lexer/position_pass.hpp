#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "kiv/lex/token.hpp"

namespace kiv::lex {

// Tells the `newline_before` of the tokens as they are made and records the
// byte offset of each line start. Top-level tokens come in non-decreasing start
// order, so one forward walk over the text's newlines finds both the breaks
// between tokens and the line starts; the newlines are found as the walk
// reaches them.
class PositionCursor {
 public:
  PositionCursor(std::string_view bytes, std::vector<uint32_t>& line_starts)
      : base_(bytes.data()),
        size_(static_cast<uint32_t>(bytes.size())),
        next_newline_(newline_from(0)),
        line_starts_(line_starts) {
    line_starts_.push_back(0);
  }

  // Whether a line break comes between the tokens so far and one at these
  // byte offsets, which are then passed.
  bool newline_before(uint32_t start, uint32_t end) {
    bool newline_between = false;
    while (next_newline_ < start) {
      newline_between = newline_between || next_newline_ >= furthest_end_;
      pass_newline();
    }
    const bool before = newline_between && start > furthest_end_;
    if (end > furthest_end_) furthest_end_ = end;
    return before;
  }

  // Records the line starts after the last token.
  void finish() {
    while (next_newline_ < size_) pass_newline();
  }

 private:
  // The offset of the first newline at or after `from`; the text's size if none.
  uint32_t newline_from(uint32_t from) const {
    if (from >= size_) return size_;
    const void* nl = std::memchr(base_ + from, '\n', size_ - from);
    return nl ? static_cast<uint32_t>(static_cast<const char*>(nl) - base_) : size_;
  }

  void pass_newline() {
    line_starts_.push_back(next_newline_ + 1);
    next_newline_ = newline_from(next_newline_ + 1);
  }

  const char* base_;
  uint32_t size_;
  uint32_t next_newline_;  // first newline not yet passed
  uint32_t furthest_end_ = 0;
  std::vector<uint32_t>& line_starts_;
};

}  // namespace kiv::lex
