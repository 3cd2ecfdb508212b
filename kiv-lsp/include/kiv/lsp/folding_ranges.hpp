#pragma once
// Folding ranges from the syntax: runs of imports, multi-line compound
// expressions, and brackets when the document has no expression at all.
#include <vector>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {

// Import groups first, then the expression regions in pre-order (or the bracket
// regions in the order of their closers).
std::vector<FoldingRange> folding_ranges(const Analysis& analysis);

}  // namespace kiv::lsp
