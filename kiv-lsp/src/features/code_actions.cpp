/*
 * Builds the code actions for a range of a document. Each diagnostic the editor sent back is
 * matched by its message text or its attached suggestion, and yields edits that import a missing
 * name, remove an unused import or put in the suggested text. A separate action that rewrites the
 * import block follows when the request allows that kind. The helpers depend on the exact wording
 * of the diagnostics, so a changed message silently loses its fix.
 */
#include "kiv/lsp/code_actions.hpp"

#include <algorithm>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/features/completion/item_parts.hpp"
#include "features/import_block.hpp"
#include "kiv/lsp/features/import_edits.hpp"
#include "features/import_items.hpp"
#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/positions.hpp"

namespace kiv::lsp {
namespace {

// What the quick fixes read of a diagnostic the editor sent back.
struct SentDiagnostic {
  Range range{};
  std::string message{};
  // Taken from `data.suggestion`; as a fix it replaces the whole of `range`.
  std::optional<std::string> suggestion{};
};

// A message or suggestion that is missing or not a string keeps its default, so the fixes that
// depend on it are simply not offered.
SentDiagnostic read_diagnostic(const Json& d) {
  SentDiagnostic out;
  if (!d.is_object()) return out;
  if (auto range = d.find("range"); range != d.end()) from_json(*range, out.range);
  if (auto message = d.find("message"); message != d.end() && message->is_string()) out.message = *message;
  if (auto data = d.find("data"); data != d.end() && data->is_object())
    if (auto s = data->find("suggestion"); s != data->end() && s->is_string()) out.suggestion = *s;
  return out;
}

// Ranges that only touch count.
bool overlaps(const Range& a, const Range& b) { return a.start <= b.end && b.start <= a.end; }

// The name in "Undefined variable 'x'" or "Undefined function 'x'".
std::optional<std::string> undefined_name(std::string_view message) {
  for (std::string_view prefix : {"Undefined variable '", "Undefined function '"}) {
    if (!message.starts_with(prefix)) continue;
    std::string_view rest = message.substr(prefix.size());
    // The prefix already includes the opening quote, so the first quote found here is the closing
    // one.
    std::size_t quote = rest.find('\'');
    if (quote == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(0, quote));
  }
  return std::nullopt;
}

// Standard-library paths first; bytewise within each group.
bool import_path_order(const std::string& a, const std::string& b) {
  bool std_a = a.starts_with("std/"), std_b = b.starts_with("std/");
  return std_a != std_b ? std_a : a < b;
}

// The paths the document could import the name from, in the order offered.
std::vector<std::string> import_candidates(const std::string& name, const ModuleIndex& index,
                                           const std::optional<std::string>& dir) {
  std::vector<std::string> paths;
  for (const auto& [key, module] : index) {
    bool exports =
        std::any_of(module.exports.begin(), module.exports.end(), [&](const IndexedName& e) { return e.name == name; });
    if (!exports) continue;
    // A standard module's key is already its import path. Other keys have to be expressed relative
    // to `dir`, and are left out when that gives no path.
    if (key.starts_with("std/")) paths.push_back(key);
    else if (auto path = relative_import_path(key, dir)) paths.push_back(std::move(*path));
  }
  std::stable_sort(paths.begin(), paths.end(), import_path_order);
  // `unique` drops only neighbouring duplicates, so it depends on the sort before it.
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

// The name in "'x' is imported but never used".
std::optional<std::string_view> unused_name(std::string_view message) {
  if (!message.starts_with('\'')) return std::nullopt;
  // The search starts past the opening quote: in `'x' is imported`, the closing quote is at 2 and
  // the name is the one character from 1.
  std::size_t quote = message.find('\'', 1);
  if (quote == std::string_view::npos) return std::nullopt;
  return message.substr(1, quote - 1);
}

// The item with the comma that joins it to a neighbour: the one before it, else the
// one after it, so the rest of the list keeps its layout.
std::optional<Span> item_removal(const ParsedText& parsed, const ImportRecord& record, std::string_view local) {
  std::vector<ImportItemSpan> items = import_item_spans(parsed, record.extent);
  const auto& bindings = record.import->bindings;
  // Spans and bindings are paired by position, so differing counts rule out a match. A lone item
  // has no neighbour to leave behind, and the caller then removes the whole statement.
  if (items.size() != bindings.size() || items.size() < 2) return std::nullopt;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const parse::ImportBinding& item = bindings[static_cast<uint32_t>(i)];
    if ((item.alias ? *item.alias : item.name) != local) continue;
    // For `a, b, c`, removing `b` cuts from the end of `a` to the end of `b`, leaving `a, c`.
    // Removing `a` cuts from its start to the start of `b`, leaving `b, c`.
    if (i > 0) return Span{0, items[i - 1].whole().end, items[i].whole().end};
    return Span{0, items[0].name.start, items[1].name.start};
  }
  return std::nullopt;
}

// Uses the same search as the unused-import diagnostic, so the two agree on what counts as used.
bool any_name_used(std::string_view text, const LineIndex& index, const ImportRecord& record) {
  const auto& bindings = record.import->bindings;
  return std::any_of(bindings.begin(), bindings.end(), [&](const parse::ImportBinding& b) {
    return import_name_used(index, text, record.extent, b.alias ? *b.alias : b.name);
  });
}

// Only the diagnosed name leaves its import while another name of it is used; else
// every line of the statement goes (all of a statement written over several lines,
// so no broken remnant of it stays).
Range unused_import_removal(std::string_view text, const LineIndex& index, const ParsedText& parsed, uint32_t line,
                            std::string_view message) {
  for (const auto& record : import_records(parsed, index)) {
    if (line < record.first_line || record.last_line < line) continue;
    if (auto name = unused_name(message); name && any_name_used(text, index, record))
      if (auto item = item_removal(parsed, record, *name)) return index.range(*item);
    // Also reached when the message gives no name or the single item cannot be cut out.
    return whole_lines(index, record.first_line, record.last_line);
  }
  return whole_lines(index, line, line);
}

bool organise_wanted(const std::optional<std::vector<std::string>>& only) {
  // No filter means that every kind is wanted, whereas an empty list matches nothing.
  if (!only) return true;
  // `source` is the parent kind of `source.organizeImports`, so asking for it includes this
  // action.
  return std::any_of(only->begin(), only->end(),
                     [](const std::string& kind) { return kind == "source" || kind == "source.organizeImports"; });
}

WorkspaceEdit edit_of(const std::string& uri, std::vector<TextEdit> edits) {
  WorkspaceEdit edit;
  edit.changes[uri] = std::move(edits);
  return edit;
}

}  // namespace

CodeAction quickfix_action(std::string title, const std::string& uri, std::vector<TextEdit> edits,
                           const Json& diagnostic) {
  CodeAction action;
  action.title = std::move(title);
  action.kind = "quickfix";
  // The diagnostic goes back exactly as it was received, which lets the editor tie the fix to it.
  action.diagnostics = std::vector<Json>{diagnostic};
  action.edit = edit_of(uri, std::move(edits));
  action.is_preferred = true;
  return action;
}

std::vector<CodeAction> organise_imports(const Analysis& analysis, const std::string& uri,
                                         const CodeActionParams& params, const ModuleIndex& index,
                                         const std::optional<std::string>& dir) {
  std::vector<CodeAction> out;
  std::string_view text = analysis.text;
  const ParsedText& parsed = analysis.parsed;
  const LineIndex& lines = analysis.index;
  for (const Json& sent : params.context.diagnostics) {
    SentDiagnostic d = read_diagnostic(sent);
    if (!overlaps(d.range, params.range)) continue;
    // This branch does not exclude those below: an undefined name that also carries a suggestion
    // gets import actions and a replacement.
    if (auto name = undefined_name(d.message)) {
      for (const auto& path : import_candidates(*name, index, dir))
        if (auto edit = import_edit(text, *name, path))
          out.push_back(quickfix_action("Import `" + *name + "` from \"" + path + "\"", uri, {*edit}, sent));
    }
    if (d.message.find("imported but never used") != std::string::npos) {
      // Only the diagnostic's start line and message choose the range; the empty text deletes it.
      TextEdit removal{unused_import_removal(text, lines, parsed, d.range.start.line, d.message), ""};
      out.push_back(quickfix_action("Remove unused import", uri, {removal}, sent));
    } else if (d.suggestion) {
      out.push_back(
          quickfix_action("Change to `" + *d.suggestion + "`", uri, {TextEdit{d.range, *d.suggestion}}, sent));
    }
  }
  if (organise_wanted(params.context.only)) {
    // Without a result there is no edit to offer, and the action is left out.
    if (auto edit = organised_import_block(text, parsed)) {
      CodeAction action;
      action.title = "Organise imports";
      action.kind = "source.organizeImports";
      action.edit = edit_of(uri, {std::move(*edit)});
      out.push_back(std::move(action));
    }
  }
  return out;
}

}  // namespace kiv::lsp
