// textDocument/signatureHelp.
#include <mutex>

#include "handlers/handlers.hpp"
#include "kiv/lsp/signature_help.hpp"

namespace kiv::lsp {

std::optional<SignatureHelp> handle_signature_help(Backend& backend, const TextDocumentPositionParams& params) {
  auto analysis = backend.analysis(params.text_document);
  if (!analysis) return std::nullopt;
  auto& index = WORKSPACE_INDEX();
  std::shared_lock lock(index.lock);
  return signature_help(*analysis, params.position, document_ref(params.text_document.uri), index.value);
}

}  // namespace kiv::lsp
