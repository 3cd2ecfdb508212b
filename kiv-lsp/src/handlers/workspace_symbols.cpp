// workspace/symbol: always an array.
#include <mutex>

#include "handlers/handlers.hpp"
#include "kiv/lsp/workspace_symbols.hpp"

namespace kiv::lsp {

std::vector<SymbolInformation> handle_workspace_symbols(Backend&, const WorkspaceSymbolParams& params) {
  auto& index = WORKSPACE_INDEX();
  std::shared_lock lock(index.lock);
  return workspace_symbols(index.value, params.query);
}

}  // namespace kiv::lsp
