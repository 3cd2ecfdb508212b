#include "kiv/lsp/rename.hpp"

#include "kiv/lsp/rename_edits.hpp"

namespace kiv::lsp {
namespace {

// Edits in modules without a file URI (the standard library, relative keys) are dropped.
WorkspaceEdit changes_of(const std::vector<KeyedSpan>& items, const std::string& new_name, const ModuleIndex& index) {
  WorkspaceEdit edit;
  std::string lines_key;
  std::optional<LineIndex> lines;
  for (const auto& item : items) {
    auto uri = navigable_uri(index, item.key);
    if (!uri) continue;
    if (!lines || lines_key != item.key) {
      lines.emplace(index.at(item.key).text);
      lines_key = item.key;
    }
    edit.changes[*uri].push_back({lines->range(item.span), new_name});
  }
  return edit;
}

std::optional<WorkspaceEdit> cross_module_rename(const Analysis& analysis, uint32_t offset,
                                                 const std::string& new_name, const DocumentRef& document,
                                                 const ModuleIndex& index) {
  if (!document.key) return std::nullopt;
  auto target = resolve_in_index(index, *document.key, offset);
  if (!target) return std::nullopt;
  auto def = index.find(target->key);
  if (def == index.end() || def->second.is_std) return std::nullopt;
  // The document is usually the largest module a rename reads: its analysis has parsed it.
  std::vector<KeyedSpan> items =
      cross_module_rename_spans(index, *target, {*document.key, analysis.text, &analysis.parsed});
  if (items.empty()) return std::nullopt;
  WorkspaceEdit edit = changes_of(items, new_name, index);
  if (edit.changes.empty()) return std::nullopt;
  return edit;
}

}  // namespace

std::vector<TextEdit> rename_text_edits(const std::vector<Span>& occurrences, const LineIndex& lines,
                                        const std::string& new_name) {
  std::vector<TextEdit> out;
  for (Span s : occurrences) out.push_back({lines.range(s), new_name});
  return out;
}

std::optional<WorkspaceEdit> rename(const Analysis& analysis, Position position, const std::string& new_name,
                                    const DocumentRef& document, const ModuleIndex& index) {
  uint32_t offset = analysis.index.offset(position);
  if (auto edit = cross_module_rename(analysis, offset, new_name, document, index)) return edit;
  std::vector<Span> occurrences = typed_occurrences(analysis.typed_spans(), offset);
  if (occurrences.empty()) return std::nullopt;
  WorkspaceEdit edit;
  edit.changes[document.uri] = rename_text_edits(occurrences, analysis.index, new_name);
  return edit;
}

}  // namespace kiv::lsp
