#pragma once
// Growing selections: from the word under the cursor through the enclosing
// expressions and statement (or brackets) to the line and the whole document.
#include <cstdint>
#include <vector>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {

// The chain around one character offset (clamped to the text), innermost first.
SelectionChain selection_chain_at(const Analysis& analysis, uint32_t offset);
// One chain per position, in the order given: the reply, as the server sends it.
std::vector<SelectionChain> selection_chains(const Analysis& analysis, const std::vector<Position>& positions);

// The same chains, linked level by level.
SelectionRange selection_chain(const Analysis& analysis, uint32_t offset);
std::vector<SelectionRange> selection_ranges(const Analysis& analysis, const std::vector<Position>& positions);

}  // namespace kiv::lsp
