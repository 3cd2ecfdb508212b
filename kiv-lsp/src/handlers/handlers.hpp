#pragma once
// The request handlers: each reads its document from the Backend, calls its
// feature and returns the protocol value; the endpoint writes it. An unopened
// document is answered with null (an empty optional) unless the method's
// answer says otherwise. Registered from the table in registry.cpp.
#include <optional>
#include <vector>

#include "kiv/lsp/backend.hpp"
#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {

// Notifications and the life-cycle requests, which are not plain features.
void register_lifecycle_handlers(Backend& backend);
void register_sync_handlers(Backend& backend);

// What the features of the table in registry.cpp offer, for the initialize reply.
ServerCapabilities advertised_capabilities();

std::optional<std::vector<TextEdit>> handle_formatting(Backend& backend, const TextDocumentParams& params);
std::optional<std::vector<DocumentLink>> handle_document_links(Backend& backend, const TextDocumentParams& params);
std::optional<std::vector<CompletionItem>> handle_completion(Backend& backend, const CompletionParams& params);
// The item as the editor sent it; never null.
Json handle_completion_resolve(Backend& backend, const Json& item);
std::optional<Hover> handle_hover(Backend& backend, const TextDocumentPositionParams& params);
std::optional<Location> handle_definition(Backend& backend, const TextDocumentPositionParams& params);
std::optional<Location> handle_type_definition(Backend& backend, const TextDocumentPositionParams& params);
std::optional<std::vector<Location>> handle_references(Backend& backend, const ReferenceParams& params);
std::optional<std::vector<DocumentHighlight>> handle_document_highlights(Backend& backend,
                                                                         const TextDocumentPositionParams& params);
std::optional<std::vector<DocumentSymbol>> handle_document_symbols(Backend& backend, const TextDocumentParams& params);
std::optional<WorkspaceEdit> handle_rename(Backend& backend, const RenameParams& params);
std::vector<SymbolInformation> handle_workspace_symbols(Backend& backend, const WorkspaceSymbolParams& params);
std::optional<std::vector<FoldingRange>> handle_folding_ranges(Backend& backend, const TextDocumentParams& params);
std::optional<std::vector<SelectionRange>> handle_selection_ranges(Backend& backend, const SelectionRangeParams& params);
std::optional<SignatureHelp> handle_signature_help(Backend& backend, const TextDocumentPositionParams& params);
std::optional<std::vector<InlayHint>> handle_inlay_hints(Backend& backend, const RangeParams& params);
std::optional<SemanticTokens> handle_semantic_tokens(Backend& backend, const TextDocumentParams& params);
std::optional<std::vector<CodeAction>> handle_code_actions(Backend& backend, const CodeActionParams& params);
std::optional<std::vector<CodeLens>> handle_code_lenses(Backend& backend, const TextDocumentParams& params);

}  // namespace kiv::lsp
