// textDocument/definition and textDocument/typeDefinition.
#include <mutex>

#include "handlers/handlers.hpp"
#include "kiv/lsp/definition.hpp"

namespace kiv::lsp {

std::optional<Location> handle_definition(Backend& backend, const TextDocumentPositionParams& params) {
  auto analysis = backend.analysis(params.text_document);
  if (!analysis) return std::nullopt;
  backend.refresh_closed_files();
  auto& index = WORKSPACE_INDEX();
  std::shared_lock lock(index.lock);
  return definition(*analysis, params.position, document_ref(params.text_document.uri), index.value);
}

std::optional<Location> handle_type_definition(Backend& backend, const TextDocumentPositionParams& params) {
  auto analysis = backend.analysis(params.text_document);
  if (!analysis) return std::nullopt;
  backend.refresh_closed_files();
  auto& index = WORKSPACE_INDEX();
  std::shared_lock lock(index.lock);
  return type_definition(*analysis, params.position, document_ref(params.text_document.uri), index.value);
}

}  // namespace kiv::lsp
