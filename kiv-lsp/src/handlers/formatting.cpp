// textDocument/formatting: one edit replacing the whole document, or null.
#include "handlers/handlers.hpp"
#include "kiv/lsp/formatting.hpp"
#include "kiv/lsp/uri.hpp"

namespace kiv::lsp {

std::optional<std::vector<TextEdit>> handle_formatting(Backend& backend, const TextDocumentParams& params) {
  auto text = backend.documents.get(normalize_uri(params.text_document.uri));
  if (!text) return std::nullopt;
  auto edit = whole_document_edit(*text);
  if (!edit) return std::nullopt;
  return std::vector<TextEdit>{std::move(*edit)};
}

}  // namespace kiv::lsp
