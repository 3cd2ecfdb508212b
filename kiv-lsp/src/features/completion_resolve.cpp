/*
 * Completes a chosen completion item with its documentation and, for an item from another module,
 * the edit that imports it. The target is first read back from the item's data, then used to look
 * up the rest. An item that cannot be documented is returned without an error.
 */
#include "kiv/lsp/completion_resolve.hpp"

#include "kiv/lsp/features/completion/item_parts.hpp"
#include "kiv/lsp/doc_comments.hpp"
#include "kiv/lsp/features/import_edits.hpp"
#include "kiv/lsp/files.hpp"
#include "kiv/lsp/uri.hpp"

namespace kiv::lsp {
namespace {

std::optional<std::string> string_member(const Json& data, const char* key) {
  auto it = data.find(key);
  if (it == data.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// An empty comment counts as none, which lets the caller go on to its next source.
std::optional<DocComment> present(std::optional<DocComment> doc) {
  if (doc && doc->empty()) return std::nullopt;
  return doc;
}

// The index is reachable only inside the callback, so the result is carried out in a local.
// Without an index function there is no comment.
std::optional<DocComment> doc_in_index(
    const std::function<void(const std::function<void(const ModuleIndex&)>&)>& with_index, const std::string& key,
    const std::string& name) {
  std::optional<DocComment> doc;
  if (with_index) with_index([&](const ModuleIndex& index) { doc = present(doc_from_index(index, key, name)); });
  return doc;
}

}  // namespace

std::optional<ResolveTarget> resolve_target(const CompletionItem& item) {
  if (!item.data || !item.data->is_object()) return std::nullopt;
  auto uri = string_member(*item.data, "uri");
  auto name = string_member(*item.data, "name");
  if (!uri || !name) return std::nullopt;
  return ResolveTarget{*uri, *name, string_member(*item.data, "module"), string_member(*item.data, "owner")};
}

CompletionItem completion_resolve(
    CompletionItem item, const ResolveTarget& target, const Analysis& analysis,
    const std::function<void(const std::function<void(const ModuleIndex&)>&)>& with_index) {
  std::optional<DocComment> doc;
  if (target.module) {
    // When no edit results, the item keeps the edits it came with.
    if (auto edit = ImportLayout(analysis.text, analysis.parsed, analysis.index).edit(target.name, *target.module))
      item.additional_text_edits = {*edit};
    // The owner, when given, is the module searched for the comment; the import still names the
    // target's module.
    doc = doc_in_index(with_index, target.owner.value_or(*target.module), target.name);
  } else {
    // A declaration in the analyzed text comes first; the index is asked only when that yields no
    // comment.
    if (auto span = find_declaration_span(analysis.parsed.program.stmts, target.name))
      doc = present(doc_comment(analysis.text, span->start));
    if (!doc)
      if (auto path = file_uri_to_path(target.uri)) doc = doc_in_index(with_index, canonical_key(*path), target.name);
  }
  if (doc) {
    std::string markdown = doc_markdown(*doc);
    if (!markdown.empty()) item.documentation = MarkupContent{"markdown", markdown};
  }
  return item;
}

}  // namespace kiv::lsp
