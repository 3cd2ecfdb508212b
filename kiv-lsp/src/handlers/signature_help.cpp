// textDocument/signatureHelp.
#include "handlers/handlers.hpp"
#include "kiv/lsp/signature_help.hpp"

namespace kiv::lsp {

std::optional<SignatureHelp> handle_signature_help(Backend& backend, const TextDocumentPositionParams& params) {
  auto analysis = backend.analysis(params.text_document);
  if (!analysis) return std::nullopt;
  // The lookup runs inside the read_index callback, so the index reference is not used outside it;
  // just the finished answer is returned.
  return backend.workspace.read_index([&](const ModuleIndex& index) {
    return signature_help(*analysis, params.position, document_ref(params.text_document.uri), index);
  });
}

}  // namespace kiv::lsp
