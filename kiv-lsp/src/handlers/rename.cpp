// textDocument/rename.
#include "handlers/handlers.hpp"
#include "kiv/lsp/rename.hpp"

namespace kiv::lsp {

// A rename needs the document's analysis; without one there is no edit and no error.
std::optional<WorkspaceEdit> handle_rename(Backend& backend, const RenameParams& params) {
  auto analysis = backend.analysis(params.text_document);
  if (!analysis) return std::nullopt;
  // The edit's positions must fit the text on disk, so closed files are reloaded before the index
  // is read.
  backend.refresh_closed_files();
  AnalysisContext context = backend.workspace.analysis_context();
  RenameAnswer answer = backend.workspace.read_index([&](const ModuleIndex& index) {
    return rename(*analysis, params.position, params.new_name, document_ref(params.text_document.uri), index, context);
  });
  if (!answer.refusal) return answer.edit;
  // A bad name counts as faulty parameters; any other refusal is a valid request that failed.
  if (answer.refusal->kind == RenameRefusal::invalid_name) throw jsonrpc::InvalidParams(answer.refusal->message);
  throw jsonrpc::RequestFailed(answer.refusal->message);
}

}  // namespace kiv::lsp
