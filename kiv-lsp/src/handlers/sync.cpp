// didOpen, didChange, didSave and didClose; the change path behind them is the
// Backend's (server/document_changes.cpp).
#include "handlers/handlers.hpp"
#include "kiv/lsp/uri.hpp"

namespace kiv::lsp {

namespace {

std::optional<std::string> normalized(const TextDocumentItem& document) {
  if (!document.uri) return std::nullopt;
  return normalize_uri(*document.uri);
}

}  // namespace

void register_sync_handlers(Backend& backend) {
  auto& rpc = backend.client;
  rpc.on_typed_notification<DidOpenParams>("textDocument/didOpen", [&backend](DidOpenParams p) {
    auto uri = normalized(p.text_document);
    if (uri && p.text_document.text) backend.on_change(*uri, std::move(*p.text_document.text));
  });
  rpc.on_typed_notification<DidChangeParams>("textDocument/didChange", [&backend](DidChangeParams p) {
    auto uri = normalized(p.text_document);
    if (!uri || p.content_changes.empty()) return;
    // Full synchronisation: the last change holds the whole text, whatever its range.
    if (auto& text = p.content_changes.back().text) backend.on_change(*uri, std::move(*text));
  });
  rpc.on_typed_notification<DidSaveParams>("textDocument/didSave", [&backend](DidSaveParams p) {
    auto uri = normalized(p.text_document);
    if (uri && p.text) backend.on_change(*uri, std::move(*p.text));
  });
  rpc.on_typed_notification<DidCloseParams>("textDocument/didClose", [&backend](DidCloseParams p) {
    auto uri = normalized(p.text_document);
    if (!uri) return;
    backend.documents.erase(*uri);
    // An unsaved buffer is let go of: the file on disk is what an edit applies to now.
    backend.refresh_closed_files();
    backend.publish_diagnostics(*uri, {});
  });
}

}  // namespace kiv::lsp
