/*
 * Builds the hover for a position: the type of the innermost typed span as a code block and, below
 * a rule, the documentation when some is found. Without a typed span there is no hover at all.
 */
#include "kiv/lsp/hover.hpp"

#include "kiv/lsp/doc_comments.hpp"
#include "kiv/lsp/type_text.hpp"

namespace kiv::lsp {
namespace {

// Turning a comment without content into none lets the search go on to the index instead of
// stopping at it.
std::optional<DocComment> non_empty(std::optional<DocComment> doc) {
  if (doc && doc->empty()) return std::nullopt;
  return doc;
}

// The declaration's own comment first; else what the index knows of the word.
std::optional<DocComment> documentation(const Analysis& analysis, const check::TypedSpan& typed, uint32_t offset,
                                        const DocumentRef& document, const ModuleIndex& index) {
  if (typed.decl_span)
    if (auto doc = non_empty(doc_comment(analysis.text, typed.decl_span->start))) return doc;
  if (!document.key) return std::nullopt;
  // The index is asked by name, so the word at the offset is used and not the typed span, which
  // may cover more than one word.
  std::string_view word = word_at(analysis.text, offset);
  if (word.empty()) return std::nullopt;
  return non_empty(doc_from_index(index, *document.key, word));
}

}  // namespace

std::optional<Hover> hover(const Analysis& analysis, Position position, const DocumentRef& document,
                           const ModuleIndex& index) {
  uint32_t offset = analysis.index.offset(position);
  const check::TypedSpan* typed = innermost_typed_span(analysis.typed_spans(), offset);
  if (!typed) return std::nullopt;
  std::string markdown = "```kiv\n" + render_type(typed->text) + "\n```";
  // The rule is added together with the text, so a type without documentation ends at its code
  // block.
  if (auto doc = documentation(analysis, *typed, offset, document, index))
    if (std::string text = doc_markdown(*doc); !text.empty()) markdown += "\n\n---\n\n" + text;
  return Hover{MarkupContent{"markdown", std::move(markdown)}, std::nullopt};
}

}  // namespace kiv::lsp
