// textDocument/codeLens: run lenses for the document's tests.
#include "handlers/handlers.hpp"
#include "kiv/lsp/code_lenses.hpp"
#include "kiv/lsp/uri.hpp"

namespace kiv::lsp {

// The same normalised URI selects the analysis and is handed to code_lenses, so the lenses do not
// receive the client's own spelling of it.
std::optional<std::vector<CodeLens>> handle_code_lenses(Backend& backend, const TextDocumentParams& params) {
  std::string uri = normalize_uri(params.text_document.uri);
  auto analysis = backend.analysis(uri);
  if (!analysis) return std::nullopt;
  return code_lenses(analysis->parsed, analysis->index, uri);
}

}  // namespace kiv::lsp
