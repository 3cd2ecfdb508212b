// textDocument/semanticTokens/full.
#include "handlers/handlers.hpp"
#include "kiv/lsp/semantic_tokens.hpp"

namespace kiv::lsp {

std::optional<SemanticTokens> handle_semantic_tokens(Backend& backend, const TextDocumentParams& params) {
  auto analysis = backend.analysis(params.text_document);
  // Without an analysis the answer is nullopt, which a caller can tell from a token set that is
  // empty.
  if (!analysis) return std::nullopt;
  return semantic_tokens(*analysis);
}

}  // namespace kiv::lsp
