#pragma once
// textDocument/completion: what may be written at the cursor. The reply is the
// plain list in source order (the editor sorts and filters by label).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/features/completion/module_types.hpp"
#include "kiv/lsp/features/prelude.hpp"
#include "kiv/lsp/protocol.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {

// What completion reads beyond the document: the server's settings and the
// workspace's prelude and index, reached through the caller (which takes the locks).
struct CompletionEnvironment {
  std::string uri;
  std::optional<std::string> dir;  // the document's directory, when it is a file
  // Where an indexed module with no directory of its own resolves its imports: the
  // workspace root, else the current directory.
  std::string default_dir = ".";
  std::optional<std::string> document_key;  // its workspace-index key, when it is a file
  bool snippet_support = false;
  // The client fills `additionalTextEdits` through completionItem/resolve; otherwise
  // an item that needs an import carries its edit in the completion reply already.
  bool resolves_edits = false;
  std::function<const std::vector<PreludeEntry>&()> prelude;
  // Runs the callback on the workspace index, under its read lock.
  std::function<void(const std::function<void(const ModuleIndex&)>&)> with_index;
  ModuleTypes* module_types = nullptr;
};

std::vector<CompletionItem> completion(const Analysis& analysis, Position position, const LineIndex& index,
                                       const CompletionEnvironment& env);

}  // namespace kiv::lsp
