// didOpen, didChange, didSave and didClose; the change path behind them is the
// Backend's (server/document_changes.cpp).
#include "handlers/handlers.hpp"

namespace kiv::lsp {

void register_sync_handlers(Backend& backend) {
  auto& rpc = backend.client;
  rpc.on_notification("textDocument/didOpen", [&backend](const Json& p) {
    auto uri = document_uri(p);
    auto text = json_string_member(p.value("textDocument", Json()), "text");
    if (uri && text) backend.on_change(*uri, std::move(*text));
  });
  rpc.on_notification("textDocument/didChange", [&backend](const Json& p) {
    auto uri = document_uri(p);
    auto changes = p.find("contentChanges");
    if (!uri || changes == p.end() || !changes->is_array() || changes->empty()) return;
    // Full synchronisation: the last change holds the whole text, whatever its range.
    if (auto text = json_string_member(changes->back(), "text")) backend.on_change(*uri, std::move(*text));
  });
  rpc.on_notification("textDocument/didSave", [&backend](const Json& p) {
    auto uri = document_uri(p);
    if (auto text = json_string_member(p, "text"); uri && text) backend.on_change(*uri, std::move(*text));
  });
  rpc.on_notification("textDocument/didClose", [&backend](const Json& p) {
    auto uri = document_uri(p);
    if (!uri) return;
    backend.documents.erase(*uri);
    // An unsaved buffer is let go of: the file on disk is what an edit applies to now.
    backend.refresh_closed_files();
    backend.publish_diagnostics(*uri, {});
  });
}

}  // namespace kiv::lsp
