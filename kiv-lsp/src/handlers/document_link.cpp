// textDocument/documentLink: relative import paths that name files beside the document.
#include "handlers/handlers.hpp"
#include "kiv/lsp/document_links.hpp"
#include "kiv/lsp/uri.hpp"

namespace kiv::lsp {

std::optional<std::vector<DocumentLink>> handle_document_links(Backend& backend, const TextDocumentParams& params) {
  std::string uri = normalize_uri(params.text_document.uri);
  auto analysis = backend.analysis(uri);
  if (!analysis) return std::nullopt;
  return document_links(analysis->text, analysis->parsed, analysis->index, document_dir(uri));
}

}  // namespace kiv::lsp
