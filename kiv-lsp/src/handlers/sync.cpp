// didOpen, didChange, didSave, didClose and the change path behind them.
#include <mutex>

#include "handlers/handlers.hpp"
#include "kiv/lsp/files.hpp"
#include "kiv/lsp/uri.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {
namespace {

// Analyses the text of one version, keeps the result for the requests on that
// version and publishes its diagnostics.
void analyze_and_publish(Backend& backend, const std::string& uri, std::string text, uint64_t version,
                         std::optional<ParsedText> parsed = std::nullopt) {
  if (!parsed) parsed = parse_text(text);
  auto analysis = std::make_shared<const Analysis>(analyze_parsed(std::move(text), std::move(*parsed), document_dir(uri)));
  backend.documents.attach(uri, version, analysis);
  backend.publish_diagnostics(uri, analysis->diagnostics);
}

}  // namespace

void Backend::on_change(const std::string& uri, std::string text) {
  uint64_t version = documents.put(uri, text);
  ParsedText parsed = parse_text(text);
  auto path = file_uri_to_path(uri);
  if (path) {
    auto& index = WORKSPACE_INDEX();
    std::unique_lock lock(index.lock);
    index_document(index.value, *path, text, parsed);
  }
  analyze_and_publish(*this, uri, std::move(text), version, std::move(parsed));
  if (!path) return;

  std::string key = canonical_key(*path);
  std::vector<std::string> importers;
  {
    auto& index = WORKSPACE_INDEX();
    std::shared_lock lock(index.lock);
    importers = importers_of(index.value, key);
  }
  if (importers.empty()) return;
  for (const auto& [importer_uri, importer_text] : open_importers(documents.snapshot(), uri, importers)) {
    auto current = documents.get_version(importer_uri);
    if (current) analyze_and_publish(*this, importer_uri, std::move(current->text), current->version);
  }
}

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
