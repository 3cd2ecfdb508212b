// textDocument/hover.
#include "handlers/handlers.hpp"
#include "kiv/lsp/hover.hpp"

namespace kiv::lsp {

// Unlike handle_definition, this does not refresh closed files first, so hover sees other modules
// as they were last indexed.
std::optional<Hover> handle_hover(Backend& backend, const TextDocumentPositionParams& params) {
  auto analysis = backend.analysis(params.text_document);
  if (!analysis) return std::nullopt;
  return backend.workspace.read_index([&](const ModuleIndex& index) {
    return hover(*analysis, params.position, document_ref(params.text_document.uri), index);
  });
}

}  // namespace kiv::lsp
