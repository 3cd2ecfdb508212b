#pragma once

// Line numbers of character positions. The printers ask for the line of nearly
// every node, so a position's block of 128 characters names the few lines it
// can lie on and only those are searched.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kiv::parse::fmt {

class LineTable {
 public:
  LineTable() = default;
  // `starts`: the character position of each line's start, ascending, from 0.
  explicit LineTable(const std::vector<uint32_t>& starts) : starts_(&starts) {
    if (starts.empty()) return;
    const std::size_t blocks = static_cast<std::size_t>(starts.back() >> kShift) + 1;
    first_line_.reserve(blocks);
    uint32_t line = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
      const uint64_t pos = uint64_t(b) << kShift;
      while (line + 1 < starts.size() && starts[line + 1] <= pos) ++line;
      first_line_.push_back(line);
    }
  }

  // The index of the last line starting at or before `pos` (0 without lines).
  uint32_t line_of(uint64_t pos) const {
    if (!starts_ || starts_->empty()) return 0;
    const std::vector<uint32_t>& s = *starts_;
    const uint64_t block = pos >> kShift;
    if (block >= first_line_.size()) return static_cast<uint32_t>(s.size() - 1);
    const uint32_t lo = first_line_[block];
    const uint32_t hi = block + 1 < first_line_.size() ? first_line_[block + 1] : static_cast<uint32_t>(s.size() - 1);
    auto it = std::upper_bound(s.begin() + lo + 1, s.begin() + hi + 1, pos);
    return static_cast<uint32_t>(it - s.begin()) - 1;
  }

 private:
  static constexpr unsigned kShift = 7;
  const std::vector<uint32_t>* starts_ = nullptr;
  std::vector<uint32_t> first_line_;  // the line holding the first position of each block
};

}  // namespace kiv::parse::fmt
