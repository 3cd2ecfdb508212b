// The one table of the server's editor features: each row names a method, its
// handler and what it adds to the capabilities of the initialize reply.
//
// Adding a feature:
//  1. its code in src/features/<feature>.cpp: plain functions from an analysis and a
//     position (or whatever the request is about) to protocol values, reading no
//     server state, declared in kiv/lsp/<feature>.hpp so tests call them directly;
//  2. one row below: the method, a handler `Result handle_x(Backend&, const Params&)`
//     (Params and Result from protocol.hpp; an empty optional answers null) that reads
//     the document from the Backend and calls the feature, and the capability the
//     feature advertises (none when another row's already covers the method).
#include <functional>
#include <vector>

#include "handlers/handlers.hpp"
#include "kiv/lsp/protocol_text.hpp"

namespace kiv::lsp {
namespace {

using Advertise = void (*)(ServerCapabilities&);

struct Feature {
  const char* method;
  std::function<void(Backend&, const char* method)> add;  // registers the handler
  Advertise advertise = nullptr;
};

template <class Params, class Result>
Feature request(const char* method, Result (*handler)(Backend&, const Params&), Advertise advertise) {
  auto add = [handler](Backend& backend, const char* name) {
    backend.client.on_typed_request<Params>(name, [&backend, handler](const Params& p) { return handler(backend, p); });
  };
  return {method, add, advertise};
}

// A handler that reads and answers the raw JSON of its request.
Feature request(const char* method, Json (*handler)(Backend&, const Json&), Advertise advertise) {
  auto add = [handler](Backend& backend, const char* name) {
    backend.client.on_request(
        name, jsonrpc::SyncRequestHandler([&backend, handler](const Json& p) { return handler(backend, p); }));
  };
  return {method, add, advertise};
}

const std::vector<Feature>& features() {
  static const std::vector<Feature> table = {
      request("textDocument/formatting", handle_formatting,
              [](ServerCapabilities& c) { c.document_formatting_provider = true; }),
      request("textDocument/documentLink", handle_document_links,
              [](ServerCapabilities& c) { c.document_link_provider = ResolveOptions{false}; }),
      request("textDocument/completion", handle_completion,
              [](ServerCapabilities& c) { c.completion_provider = CompletionOptions{true, {".", " ", "\"", "/"}}; }),
      request("completionItem/resolve", handle_completion_resolve, nullptr),  // completion's resolveProvider
      request("textDocument/hover", handle_hover, [](ServerCapabilities& c) { c.hover_provider = true; }),
      request("textDocument/definition", handle_definition,
              [](ServerCapabilities& c) { c.definition_provider = true; }),
      request("textDocument/typeDefinition", handle_type_definition,
              [](ServerCapabilities& c) { c.type_definition_provider = true; }),
      request("textDocument/references", handle_references,
              [](ServerCapabilities& c) { c.references_provider = true; }),
      request("textDocument/documentHighlight", handle_document_highlights,
              [](ServerCapabilities& c) { c.document_highlight_provider = true; }),
      request("textDocument/documentSymbol", handle_document_symbols,
              [](ServerCapabilities& c) { c.document_symbol_provider = true; }),
      request("textDocument/rename", handle_rename, [](ServerCapabilities& c) { c.rename_provider = true; }),
      request("workspace/symbol", handle_workspace_symbols,
              [](ServerCapabilities& c) { c.workspace_symbol_provider = true; }),
      request("textDocument/foldingRange", handle_folding_ranges,
              [](ServerCapabilities& c) { c.folding_range_provider = true; }),
      request("textDocument/selectionRange", handle_selection_ranges,
              [](ServerCapabilities& c) { c.selection_range_provider = true; }),
      request("textDocument/signatureHelp", handle_signature_help,
              [](ServerCapabilities& c) { c.signature_help_provider = SignatureHelpOptions{{"(", ","}, {","}}; }),
      request("textDocument/inlayHint", handle_inlay_hints,
              [](ServerCapabilities& c) { c.inlay_hint_provider = true; }),
      // The legend's order is SemanticTokenType's.
      request("textDocument/semanticTokens/full", handle_semantic_tokens,
              [](ServerCapabilities& c) {
                c.semantic_tokens_provider =
                    SemanticTokensOptions{{{"variable", "parameter", "function", "type", "namespace"}, {}}, false, true};
              }),
      request("textDocument/codeAction", handle_code_actions,
              [](ServerCapabilities& c) {
                c.code_action_provider = CodeActionOptions{{"quickfix", "source.organizeImports"}, false};
              }),
      request("textDocument/codeLens", handle_code_lenses,
              [](ServerCapabilities& c) { c.code_lens_provider = ResolveOptions{false}; }),
  };
  return table;
}

}  // namespace

ServerCapabilities advertised_capabilities() {
  ServerCapabilities capabilities;
  capabilities.text_document_sync = 1;  // didChange carries the whole text (handlers/sync.cpp)
  for (const Feature& feature : features())
    if (feature.advertise) feature.advertise(capabilities);
  return capabilities;
}

void register_handlers(Backend& backend) {
  register_lifecycle_handlers(backend);  // initialize, initialized, shutdown, didChangeConfiguration
  register_sync_handlers(backend);       // didOpen, didChange, didSave, didClose
  for (const Feature& feature : features()) feature.add(backend, feature.method);
}

}  // namespace kiv::lsp
