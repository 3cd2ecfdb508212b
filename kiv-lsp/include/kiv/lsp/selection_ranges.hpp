#pragma once
// Growing selections: from the word under the cursor through the enclosing
// expressions and statement (or brackets) to the line and the whole document.
#include <cstdint>
#include <vector>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {

// The chain around one character offset (clamped to the text), innermost first.
SelectionRange selection_chain(const Analysis& analysis, uint32_t offset);
// One chain per position, in the order given.
std::vector<SelectionRange> selection_ranges(const Analysis& analysis, const std::vector<Position>& positions);

}  // namespace kiv::lsp
