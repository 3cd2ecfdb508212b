// textDocument/references and textDocument/documentHighlight.
#include "handlers/handlers.hpp"
#include "kiv/lsp/references.hpp"

namespace kiv::lsp {

// The search covers other modules, so closed files are refreshed before the index is read. The
// client's include_declaration choice is passed on for the feature to apply.
std::optional<std::vector<Location>> handle_references(Backend& backend, const ReferenceParams& params) {
  auto analysis = backend.analysis(params.text_document);
  if (!analysis) return std::nullopt;
  backend.refresh_closed_files();
  return backend.workspace.read_index([&](const ModuleIndex& index) {
    return references(*analysis, params.position, params.include_declaration,
                      document_ref(params.text_document.uri), index);
  });
}

// Highlights concern this document alone, so unlike handle_references it needs no refresh and no
// workspace index.
std::optional<std::vector<DocumentHighlight>> handle_document_highlights(Backend& backend,
                                                                         const TextDocumentPositionParams& params) {
  auto analysis = backend.analysis(params.text_document);
  if (!analysis) return std::nullopt;
  return document_highlights(*analysis, params.position);
}

}  // namespace kiv::lsp
