// textDocument/hover.
#include <mutex>

#include "handlers/handlers.hpp"
#include "kiv/lsp/hover.hpp"

namespace kiv::lsp {

std::optional<Hover> handle_hover(Backend& backend, const TextDocumentPositionParams& params) {
  auto analysis = backend.analysis(params.text_document);
  if (!analysis) return std::nullopt;
  auto& index = WORKSPACE_INDEX();
  std::shared_lock lock(index.lock);
  return hover(*analysis, params.position, document_ref(params.text_document.uri), index.value);
}

}  // namespace kiv::lsp
