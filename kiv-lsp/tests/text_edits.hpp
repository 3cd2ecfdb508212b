#pragma once
// Applying an editor's text edits to a fixture, as the editor would.
#include <string>
#include <vector>

#include "kiv/lsp/positions.hpp"

namespace kiv::lsp::testing {

// Edits in document order, none overlapping; applied from the last so earlier
// positions stay valid.
inline std::string applied(std::string text, const std::vector<TextEdit>& edits) {
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    LineIndex index(text);
    std::size_t from = index.byte_of(index.offset(it->range.start));
    std::size_t to = index.byte_of(index.offset(it->range.end));
    text.replace(from, to - from, it->new_text);
  }
  return text;
}

}  // namespace kiv::lsp::testing
