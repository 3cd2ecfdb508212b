// textDocument/codeAction: quick fixes and "Organise imports".
#include "handlers/handlers.hpp"
#include "kiv/lsp/code_actions.hpp"
#include "kiv/lsp/uri.hpp"

namespace kiv::lsp {

// Null rather than an empty list when nothing applies. Handlers run one at a time,
// so reading the index under its lock sees the same modules a copy would.
std::optional<std::vector<CodeAction>> handle_code_actions(Backend& backend, const CodeActionParams& params) {
  std::string uri = normalize_uri(params.text_document.uri);
  auto text = backend.documents.get(uri);
  if (!text) return std::nullopt;
  auto actions = backend.workspace.read_index([&](const ModuleIndex& index) {
    return organise_imports(*text, params.text_document.uri, params, index, document_dir(uri));
  });
  if (actions.empty()) return std::nullopt;
  return actions;
}

}  // namespace kiv::lsp
