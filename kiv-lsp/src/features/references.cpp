/*
 * Answers reference and highlight requests for a cursor position. References prefer the module
 * index, which spans files, and fall back to the document's typed spans.
 */
#include "kiv/lsp/references.hpp"

namespace kiv::lsp {

std::optional<std::vector<Location>> references(const Analysis& analysis, Position position, bool include_declaration,
                                                const DocumentRef& document, const ModuleIndex& index) {
  uint32_t offset = analysis.index.offset(position);
  if (document.key)
    if (auto target = resolve_in_index(index, *document.key, offset)) {
      std::vector<KeyedSpan> items = index_references(index, *target);
      // An index target without any occurrence falls through to the typed spans instead of ending
      // the request.
      if (!items.empty())
        return index_locations(items, include_declaration, target->key, export_span(index, target->key, target->name),
                               index);
    }
  std::vector<Span> occurrences = typed_occurrences(analysis.typed_spans(), offset);
  // None means that nothing is under the cursor; a lone declaration the caller excluded gives an
  // empty list instead.
  if (occurrences.empty()) return std::nullopt;
  return document_locations(occurrences, include_declaration, document.uri, analysis.index);
}

std::optional<std::vector<DocumentHighlight>> document_highlights(const Analysis& analysis, Position position) {
  std::vector<Span> occurrences = typed_occurrences(analysis.typed_spans(), analysis.index.offset(position));
  if (occurrences.empty()) return std::nullopt;
  return occurrence_highlights(occurrences, analysis.index);
}

}  // namespace kiv::lsp
