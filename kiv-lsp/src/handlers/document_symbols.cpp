// textDocument/documentSymbol.
#include "handlers/handlers.hpp"
#include "kiv/lsp/document_symbols.hpp"

namespace kiv::lsp {

// Uses the parse and index held in the document's own analysis, so it neither refreshes closed
// files nor reads the workspace index.
std::optional<std::vector<DocumentSymbol>> handle_document_symbols(Backend& backend, const TextDocumentParams& params) {
  auto analysis = backend.analysis(params.text_document);
  if (!analysis) return std::nullopt;
  return document_symbols(analysis->parsed, analysis->index);
}

}  // namespace kiv::lsp
