#pragma once
// workspace/symbol: the exports of the workspace's modules whose names hold the
// query as a subsequence, ASCII case folded.
#include <string_view>
#include <vector>

#include "kiv/lsp/protocol.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {

// Sorted by name, then module key; never from the standard library.
std::vector<SymbolInformation> workspace_symbols(const ModuleIndex& index, std::string_view query);

}  // namespace kiv::lsp
