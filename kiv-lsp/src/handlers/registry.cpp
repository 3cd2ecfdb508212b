// The one table of the server's handlers.
//
// Adding a request: declare `Result handle_x(Backend&, const Params&)` in
// handlers.hpp (Params and Result from protocol.hpp; an empty optional result
// answers null), define it in handlers/<feature>.cpp as a thin call of the
// feature function (features.hpp), and add its line to the table below.
#include "handlers/handlers.hpp"
#include "kiv/lsp/protocol_text.hpp"

namespace kiv::lsp {
namespace {

template <class Params, class Result>
void add(Backend& backend, const char* method, Result (*handler)(Backend&, const Params&)) {
  backend.client.on_typed_request<Params>(method, [&backend, handler](const Params& p) { return handler(backend, p); });
}

// A handler that reads and answers the raw JSON of its request.
void add(Backend& backend, const char* method, Json (*handler)(Backend&, const Json&)) {
  backend.client.on_request(method, jsonrpc::SyncRequestHandler([&backend, handler](const Json& p) { return handler(backend, p); }));
}

}  // namespace

void register_handlers(Backend& backend) {
  register_lifecycle_handlers(backend);  // initialize, initialized, shutdown, didChangeConfiguration
  register_sync_handlers(backend);       // didOpen, didChange, didSave, didClose

  add(backend, "textDocument/formatting", handle_formatting);
  add(backend, "textDocument/documentLink", handle_document_links);
  add(backend, "textDocument/completion", handle_completion);
  add(backend, "completionItem/resolve", handle_completion_resolve);
  add(backend, "textDocument/hover", handle_hover);
  add(backend, "textDocument/definition", handle_definition);
  add(backend, "textDocument/typeDefinition", handle_type_definition);
  add(backend, "textDocument/references", handle_references);
  add(backend, "textDocument/documentHighlight", handle_document_highlights);
  add(backend, "textDocument/documentSymbol", handle_document_symbols);
  add(backend, "textDocument/rename", handle_rename);
  add(backend, "workspace/symbol", handle_workspace_symbols);
  add(backend, "textDocument/foldingRange", handle_folding_ranges);
  add(backend, "textDocument/selectionRange", handle_selection_ranges);
  add(backend, "textDocument/signatureHelp", handle_signature_help);
  add(backend, "textDocument/inlayHint", handle_inlay_hints);
  add(backend, "textDocument/semanticTokens/full", handle_semantic_tokens);
  add(backend, "textDocument/codeAction", handle_code_actions);
  add(backend, "textDocument/codeLens", handle_code_lenses);
}

}  // namespace kiv::lsp
