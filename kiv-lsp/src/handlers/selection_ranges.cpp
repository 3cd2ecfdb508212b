// textDocument/selectionRange: one growing chain per requested position.
#include "handlers/handlers.hpp"
#include "kiv/lsp/selection_ranges.hpp"
#include "kiv/lsp/uri.hpp"

namespace kiv::lsp {

std::optional<std::vector<SelectionRange>> handle_selection_ranges(Backend& backend,
                                                                   const SelectionRangeParams& params) {
  // The analysis is looked up by normalized URI. A document without one gives nullopt, which is
  // distinct from a list with no chains in it.
  auto analysis = backend.analysis(normalize_uri(params.text_document.uri));
  if (!analysis) return std::nullopt;
  return selection_ranges(*analysis, params.positions);
}

}  // namespace kiv::lsp
