// textDocument/completion and completionItem/resolve.
#include "handlers/handlers.hpp"
#include "kiv/lsp/completion.hpp"
#include "kiv/lsp/completion_resolve.hpp"
#include "kiv/lsp/files.hpp"
#include "kiv/lsp/uri.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {
namespace {

// Runs a feature's callback on the server's index under its read lock.
auto index_reader(const WorkspaceState& workspace) {
  return [&workspace](const std::function<void(const ModuleIndex&)>& use) { workspace.read_index(use); };
}

}  // namespace

std::optional<std::vector<CompletionItem>> handle_completion(Backend& backend, const CompletionParams& params) {
  auto analysis = backend.analysis(params.text_document);
  if (!analysis) return std::nullopt;
  // One look at each file serves the index and the modules' types alike.
  WorkspaceState& workspace = backend.workspace;
  DiskFiles::Pass pass(workspace.checks().disk());
  backend.refresh_closed_files();
  CompletionEnvironment env;
  env.uri = params.text_document.uri;
  env.dir = document_dir(env.uri);
  env.default_dir = workspace.base_dir(std::nullopt);
  if (auto path = file_uri_to_path(env.uri)) env.document_key = canonical_key(*path);
  env.snippet_support = backend.snippet_support;
  env.resolves_edits = backend.resolves_completion_edits;
  env.prelude = [&workspace]() -> const std::vector<PreludeEntry>& { return workspace.prelude(); };
  env.with_index = index_reader(workspace);
  env.module_types = &workspace.module_types();
  return completion(*analysis, params.position, analysis->index, env);
}

// Works on the item as sent, so every field the server does not change (also ones
// it does not know) comes back exactly as it was.
Json handle_completion_resolve(Backend& backend, const Json& sent) {
  CompletionItem item;
  from_json(sent, item);
  auto target = resolve_target(item);
  if (!target) return sent;
  auto analysis = backend.analysis(normalize_uri(target->uri));
  if (!analysis) return sent;
  CompletionItem resolved = completion_resolve(item, *target, *analysis, index_reader(backend.workspace));
  Json reply = sent;
  Json encoded = resolved;
  if (resolved.documentation != item.documentation) reply["documentation"] = encoded["documentation"];
  if (resolved.additional_text_edits != item.additional_text_edits)
    reply["additionalTextEdits"] = encoded["additionalTextEdits"];
  return reply;
}

}  // namespace kiv::lsp
