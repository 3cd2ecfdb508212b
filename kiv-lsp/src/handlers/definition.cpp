// textDocument/definition and textDocument/typeDefinition.
#include "handlers/handlers.hpp"
#include "kiv/lsp/definition.hpp"

namespace kiv::lsp {

// Closed files are refreshed before read_index, so the callback searches modules already brought
// up to date. Without an open document it returns before that work.
std::optional<Location> handle_definition(Backend& backend, const TextDocumentPositionParams& params) {
  auto analysis = backend.analysis(params.text_document);
  if (!analysis) return std::nullopt;
  backend.refresh_closed_files();
  return backend.workspace.read_index([&](const ModuleIndex& index) {
    return definition(*analysis, params.position, document_ref(params.text_document.uri), index);
  });
}

// Takes the same steps in the same order as handle_definition. The document reference is built
// from the URI as the client sent it, not from a normalised one.
std::optional<Location> handle_type_definition(Backend& backend, const TextDocumentPositionParams& params) {
  auto analysis = backend.analysis(params.text_document);
  if (!analysis) return std::nullopt;
  backend.refresh_closed_files();
  return backend.workspace.read_index([&](const ModuleIndex& index) {
    return type_definition(*analysis, params.position, document_ref(params.text_document.uri), index);
  });
}

}  // namespace kiv::lsp
