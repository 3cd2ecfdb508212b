#pragma once
// Completion on annotated fixtures: the reply shown one item a line, so a table of
// cases reads like the editor's list.
#include <string>
#include <vector>

#include "annotated_source.hpp"
#include "kiv/lsp/completion.hpp"
#include "kiv/lsp/uri.hpp"

namespace kiv::lsp::testing {

// "label kind : detail | documentation => insert/format data"; absent parts left out.
inline std::string shown(const CompletionItem& item, bool with_data = false) {
  std::string out = item.label + " " + std::to_string(item.kind ? int(*item.kind) : 0);
  if (item.detail) out += " : " + *item.detail;
  if (item.documentation) {
    if (auto* plain = std::get_if<std::string>(&*item.documentation)) out += " | " + *plain;
    else out += " | md:" + std::get<MarkupContent>(*item.documentation).value;
  }
  if (item.insert_text)
    out +=
        " => " + *item.insert_text + "/" + std::to_string(int(item.insert_text_format.value_or(InsertTextFormat(0))));
  if (with_data && item.data) out += " " + item.data->dump();
  return out;
}

inline std::vector<std::string> shown(const std::vector<CompletionItem>& items, bool with_data = false) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(shown(item, with_data));
  return out;
}

// No prelude and no index unless a test supplies its own.
struct CompletionFixture {
  std::vector<PreludeEntry> prelude;
  ModuleIndex index;
  ModuleChecks checks;
  ModuleTypes types{checks};
  bool snippets = true;
  bool resolves_edits = false;  // as for a client that does not list them in resolveSupport
  std::string uri = "untitled:doc";
  std::optional<std::string> dir;

  std::vector<CompletionItem> complete(const std::string& fixture) {
    AnnotatedSource src = annotated(fixture);
    Analysis analysis = analyze(src.text, dir);
    CompletionEnvironment env;
    env.uri = uri;
    env.dir = dir;
    if (auto path = file_uri_to_path(uri)) env.document_key = *path;
    env.snippet_support = snippets;
    env.resolves_edits = resolves_edits;
    env.prelude = [this]() -> const std::vector<PreludeEntry>& { return prelude; };
    env.with_index = [this](const std::function<void(const ModuleIndex&)>& f) { f(index); };
    env.module_types = &types;
    return completion(analysis, src.cursor_position(), analysis.index, env);
  }
};

}  // namespace kiv::lsp::testing
