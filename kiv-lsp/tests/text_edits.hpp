#pragma once
// Applying an editor's text edits to a fixture, as the editor would.
#include <algorithm>
#include <string>
#include <vector>

#include "kiv/lsp/positions.hpp"

namespace kiv::lsp::testing {

// Edits in any order, none overlapping; applied from the last in the document
// so earlier positions stay valid (edits at one position keep their order).
inline std::string applied(std::string text, std::vector<TextEdit> edits) {
  std::stable_sort(edits.begin(), edits.end(),
                   [](const TextEdit& a, const TextEdit& b) { return a.range.start < b.range.start; });
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    LineIndex index(text);
    std::size_t from = index.byte_of(index.offset(it->range.start));
    std::size_t to = index.byte_of(index.offset(it->range.end));
    text.replace(from, to - from, it->new_text);
  }
  return text;
}

}  // namespace kiv::lsp::testing
