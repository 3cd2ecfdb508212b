// The server's editor features: the handler of each method, and the one table whose
// rows name each method, its handler and what it adds to the capabilities of the
// initialize reply.
//
// A handler reads its document from the Backend, calls its feature and returns the
// protocol value; the endpoint writes it. An unopened document is answered with null
// (an empty optional) unless the method's answer says otherwise.
//
// Adding a feature:
//  1. its code in src/features/<feature>.cpp: plain functions from an analysis and a
//     position (or whatever the request is about) to protocol values, reading no
//     server state, declared in kiv/lsp/<feature>.hpp so tests call them directly;
//  2. a handler `Result handle_x(Backend&, const Params&)` below (Params and Result
//     from protocol.hpp; an empty optional answers null) and its row in the table:
//     the method, the handler and the capability the feature advertises (none when
//     another row's already covers the method).
#include <functional>
#include <vector>

#include "handlers/handlers.hpp"
#include "kiv/lsp/features.hpp"
#include "kiv/lsp/files.hpp"
#include "kiv/lsp/protocol_text.hpp"
#include "kiv/lsp/uri.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {
namespace {

// textDocument/formatting: one edit replacing the whole document, or null.
// The version's analysis, when there is one, has the tree to print already;
// no analysis is made for formatting alone, which needs only the parse.
std::optional<std::vector<TextEdit>> handle_formatting(Backend& backend, const TextDocumentParams& params) {
  const std::string uri = normalize_uri(params.text_document.uri);
  std::optional<TextEdit> edit;
  if (auto analysis = backend.documents.attached_analysis(uri)) {
    edit = whole_document_edit(*analysis);
  } else {
    auto text = backend.documents.get(uri);
    if (!text) return std::nullopt;
    edit = whole_document_edit(*text);
  }
  if (!edit) return std::nullopt;
  return std::vector<TextEdit>{std::move(*edit)};
}

// textDocument/documentLink: relative import paths that name files beside the document.
std::optional<std::vector<DocumentLink>> handle_document_links(Backend& backend, const TextDocumentParams& params) {
  std::string uri = normalize_uri(params.text_document.uri);
  auto analysis = backend.analysis(uri);
  if (!analysis) return std::nullopt;
  return document_links(analysis->text, analysis->parsed, analysis->index, document_dir(uri));
}

// Runs a feature's callback on the server's index under its read lock.
auto index_reader(const WorkspaceState& workspace) {
  return [&workspace](const std::function<void(const ModuleIndex&)>& use) { workspace.read_index(use); };
}

// textDocument/completion.
std::optional<std::vector<CompletionItem>> handle_completion(Backend& backend, const CompletionParams& params) {
  // One look at each file serves the document's imports, the index and the
  // modules' types alike.
  WorkspaceState& workspace = backend.workspace;
  DiskFiles::Pass pass(workspace.checks().disk());
  auto analysis = backend.analysis(params.text_document);
  if (!analysis) return std::nullopt;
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

// completionItem/resolve works on the item as sent, so every field the server does not change (also ones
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

// Whether a feature reads files that are not open, which are brought to their text
// on disk first.
enum class ClosedFiles { as_indexed, refreshed };

// A feature that reads other modules: the document's analysis, the reference the
// feature writes locations against and the index under its read lock; null when the
// document is not open.
template <class Result, class Feature>
std::optional<Result> answer_from_index(Backend& backend, const TextDocumentIdentifier& document, ClosedFiles closed,
                                        Feature feature) {
  auto analysis = backend.analysis(document);
  if (!analysis) return std::nullopt;
  if (closed == ClosedFiles::refreshed) backend.refresh_closed_files();
  return backend.workspace.read_index([&](const ModuleIndex& index) -> std::optional<Result> {
    return feature(*analysis, document_ref(document.uri), index);
  });
}

// textDocument/hover.
std::optional<Hover> handle_hover(Backend& backend, const TextDocumentPositionParams& params) {
  return answer_from_index<Hover>(backend, params.text_document, ClosedFiles::as_indexed,
                                  [&](const Analysis& a, const auto& ref, const ModuleIndex& index) {
                                    return hover(a, params.position, ref, index);
                                  });
}

// textDocument/definition.
std::optional<Location> handle_definition(Backend& backend, const TextDocumentPositionParams& params) {
  return answer_from_index<Location>(backend, params.text_document, ClosedFiles::refreshed,
                                     [&](const Analysis& a, const auto& ref, const ModuleIndex& index) {
                                       return definition(a, params.position, ref, index);
                                     });
}

// textDocument/typeDefinition.
std::optional<Location> handle_type_definition(Backend& backend, const TextDocumentPositionParams& params) {
  return answer_from_index<Location>(backend, params.text_document, ClosedFiles::refreshed,
                                     [&](const Analysis& a, const auto& ref, const ModuleIndex& index) {
                                       return type_definition(a, params.position, ref, index);
                                     });
}

// textDocument/references.
std::optional<std::vector<Location>> handle_references(Backend& backend, const ReferenceParams& params) {
  return answer_from_index<std::vector<Location>>(backend, params.text_document, ClosedFiles::refreshed,
                                                  [&](const Analysis& a, const auto& ref, const ModuleIndex& index) {
                                                    return references(a, params.position, params.include_declaration,
                                                                      ref, index);
                                                  });
}

// textDocument/documentHighlight.
std::optional<std::vector<DocumentHighlight>> handle_document_highlights(Backend& backend,
                                                                         const TextDocumentPositionParams& params) {
  auto analysis = backend.analysis(params.text_document);
  if (!analysis) return std::nullopt;
  return document_highlights(*analysis, params.position);
}

// textDocument/documentSymbol.
std::optional<std::vector<DocumentSymbol>> handle_document_symbols(Backend& backend, const TextDocumentParams& params) {
  auto analysis = backend.analysis(params.text_document);
  if (!analysis) return std::nullopt;
  return document_symbols(analysis->parsed, analysis->index);
}

// textDocument/rename.
std::optional<WorkspaceEdit> handle_rename(Backend& backend, const RenameParams& params) {
  auto analysis = backend.analysis(params.text_document);
  if (!analysis) return std::nullopt;
  backend.refresh_closed_files();
  AnalysisContext context = backend.workspace.analysis_context();
  RenameAnswer answer = backend.workspace.read_index([&](const ModuleIndex& index) {
    return rename(*analysis, params.position, params.new_name, document_ref(params.text_document.uri), index, context);
  });
  if (!answer.refusal) return answer.edit;
  if (answer.refusal->kind == RenameRefusal::invalid_name) throw jsonrpc::InvalidParams(answer.refusal->message);
  throw jsonrpc::RequestFailed(answer.refusal->message);
}

// workspace/symbol: always an array.
std::vector<SymbolInformation> handle_workspace_symbols(Backend& backend, const WorkspaceSymbolParams& params) {
  return backend.workspace.read_index([&](const ModuleIndex& index) { return workspace_symbols(index, params.query); });
}

// textDocument/foldingRange: import runs, multi-line expressions, brackets.
std::optional<std::vector<FoldingRange>> handle_folding_ranges(Backend& backend, const TextDocumentParams& params) {
  auto analysis = backend.analysis(normalize_uri(params.text_document.uri));
  if (!analysis) return std::nullopt;
  return folding_ranges(*analysis);
}

// textDocument/selectionRange: one growing chain per requested position.
std::optional<std::vector<SelectionChain>> handle_selection_ranges(Backend& backend,
                                                                   const SelectionRangeParams& params) {
  auto analysis = backend.analysis(normalize_uri(params.text_document.uri));
  if (!analysis) return std::nullopt;
  return selection_chains(*analysis, params.positions);
}

// textDocument/signatureHelp.
std::optional<SignatureHelp> handle_signature_help(Backend& backend, const TextDocumentPositionParams& params) {
  return answer_from_index<SignatureHelp>(backend, params.text_document, ClosedFiles::as_indexed,
                                          [&](const Analysis& a, const auto& ref, const ModuleIndex& index) {
                                            return signature_help(a, params.position, ref, index);
                                          });
}

// textDocument/inlayHint, switched by the two inlay-hint settings.
std::optional<std::vector<InlayHint>> handle_inlay_hints(Backend& backend, const RangeParams& params) {
  auto analysis = backend.analysis(params.text_document);
  if (!analysis) return std::nullopt;
  InlayHintSettings settings{backend.inlay_variable_types, backend.inlay_parameter_types};
  return inlay_hints(*analysis, params.range, settings);
}

// textDocument/semanticTokens/full.
std::optional<SemanticTokens> handle_semantic_tokens(Backend& backend, const TextDocumentParams& params) {
  auto analysis = backend.analysis(params.text_document);
  if (!analysis) return std::nullopt;
  return semantic_tokens(*analysis);
}

// textDocument/codeAction: quick fixes and "Organise imports"; null rather than an
// empty list when nothing applies. Handlers run one at a time,
// so reading the index under its lock sees the same modules a copy would.
std::optional<std::vector<CodeAction>> handle_code_actions(Backend& backend, const CodeActionParams& params) {
  std::string uri = normalize_uri(params.text_document.uri);
  auto analysis = backend.analysis(uri);
  if (!analysis) return std::nullopt;
  auto actions = backend.workspace.read_index([&](const ModuleIndex& index) {
    return organise_imports(*analysis, params.text_document.uri, params, index, document_dir(uri));
  });
  if (actions.empty()) return std::nullopt;
  return actions;
}

// textDocument/codeLens: run lenses for the document's tests.
std::optional<std::vector<CodeLens>> handle_code_lenses(Backend& backend, const TextDocumentParams& params) {
  std::string uri = normalize_uri(params.text_document.uri);
  auto analysis = backend.analysis(uri);
  if (!analysis) return std::nullopt;
  return code_lenses(analysis->parsed, analysis->index, uri);
}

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
              [](ServerCapabilities& c) {
                c.completion_provider = CompletionOptions{true, {".", " ", "\"", "/"}};
              }),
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
              [](ServerCapabilities& c) {
                c.signature_help_provider = SignatureHelpOptions{{"(", ","}, {","}};
              }),
      request("textDocument/inlayHint", handle_inlay_hints,
              [](ServerCapabilities& c) { c.inlay_hint_provider = true; }),
      // The legend's order is SemanticTokenType's.
      request("textDocument/semanticTokens/full", handle_semantic_tokens,
              [](ServerCapabilities& c) {
                c.semantic_tokens_provider = SemanticTokensOptions{
                    {{"variable", "parameter", "function", "type", "namespace"}, {}}, false, true};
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
