// textDocument/rename.
#include <mutex>

#include "handlers/handlers.hpp"
#include "kiv/lsp/rename.hpp"

namespace kiv::lsp {

std::optional<WorkspaceEdit> handle_rename(Backend& backend, const RenameParams& params) {
  auto analysis = backend.analysis(params.text_document);
  if (!analysis) return std::nullopt;
  backend.refresh_closed_files();
  auto& index = WORKSPACE_INDEX();
  std::shared_lock lock(index.lock);
  return rename(*analysis, params.position, params.new_name, document_ref(params.text_document.uri), index.value);
}

}  // namespace kiv::lsp
