/*
 * Keeps a stack of opener offsets, and each closer pops the newest: `(a[b])` gives {2, 4}, then
 * {0, 5}.
 */
#include "features/bracket_pairs.hpp"

#include "features/source_scan.hpp"

namespace kiv::lsp {

std::vector<BracketPair> bracket_pairs(std::string_view text) {
  std::vector<BracketPair> pairs;
  std::vector<uint32_t> open;
  SourceScan scan;
  uint32_t chars = 0;  // characters before the current one
  for_each_char(text, 0, text.size(), [&](char c) {
    uint32_t at = chars++;
    // Skipped characters have already been counted, so offsets refer to the whole text.
    if (!scan.step(c)) return true;
    if (c == '(' || c == '[' || c == '{') {
      open.push_back(at);
    } else if ((c == ')' || c == ']' || c == '}') && !open.empty()) {
      pairs.push_back({open.back(), at});
      open.pop_back();
    }
    return true;
  });
  return pairs;
}

}  // namespace kiv::lsp
