#pragma once
// textDocument/definition and textDocument/typeDefinition: one location or none,
// never inside the standard library.
#include <optional>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/occurrences.hpp"
#include "kiv/lsp/protocol.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {

// The declaration the checker resolved the name to, else the export the index traces it to.
std::optional<Location> definition(const Analysis& analysis, Position position, const DocumentRef& document,
                                   const ModuleIndex& index);
// The declaration of the named type of the expression under the cursor: in this
// document first, then in the first indexed workspace module declaring it.
std::optional<Location> type_definition(const Analysis& analysis, Position position, const DocumentRef& document,
                                        const ModuleIndex& index);

}  // namespace kiv::lsp
