// workspace/symbol: always an array.
#include "handlers/handlers.hpp"
#include "kiv/lsp/workspace_symbols.hpp"

namespace kiv::lsp {

// The search covers the index alone and needs no document analysis, so there is no nullopt case
// here.
std::vector<SymbolInformation> handle_workspace_symbols(Backend& backend, const WorkspaceSymbolParams& params) {
  return backend.workspace.read_index(
      [&](const ModuleIndex& index) { return workspace_symbols(index, params.query); });
}

}  // namespace kiv::lsp
