// textDocument/references and textDocument/documentHighlight.
#include <mutex>

#include "handlers/handlers.hpp"
#include "kiv/lsp/references.hpp"

namespace kiv::lsp {

std::optional<std::vector<Location>> handle_references(Backend& backend, const ReferenceParams& params) {
  auto analysis = backend.analysis(params.text_document);
  if (!analysis) return std::nullopt;
  backend.refresh_closed_files();
  auto& index = WORKSPACE_INDEX();
  std::shared_lock lock(index.lock);
  return references(*analysis, params.position, params.include_declaration, document_ref(params.text_document.uri),
                    index.value);
}

std::optional<std::vector<DocumentHighlight>> handle_document_highlights(Backend& backend,
                                                                         const TextDocumentPositionParams& params) {
  auto analysis = backend.analysis(params.text_document);
  if (!analysis) return std::nullopt;
  return document_highlights(*analysis, params.position);
}

}  // namespace kiv::lsp
