// textDocument/foldingRange: import runs, multi-line expressions, brackets.
#include "handlers/handlers.hpp"
#include "kiv/lsp/folding_ranges.hpp"
#include "kiv/lsp/uri.hpp"

namespace kiv::lsp {

// Normalises the URI before the lookup. The feature then receives only this document's analysis,
// with no index of other modules.
std::optional<std::vector<FoldingRange>> handle_folding_ranges(Backend& backend, const TextDocumentParams& params) {
  auto analysis = backend.analysis(normalize_uri(params.text_document.uri));
  if (!analysis) return std::nullopt;
  return folding_ranges(*analysis);
}

}  // namespace kiv::lsp
