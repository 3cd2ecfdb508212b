#pragma once
// textDocument/hover: the type under the cursor as a Kiv code block, then the
// documentation of its declaration.
#include <optional>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/occurrences.hpp"
#include "kiv/lsp/protocol.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {

// The index is read only for a name documented in another module.
std::optional<Hover> hover(const Analysis& analysis, Position position, const DocumentRef& document,
                           const ModuleIndex& index);

}  // namespace kiv::lsp
