// The change path behind didOpen, didChange and didSave, and publishing diagnostics.
#include "kiv/lsp/backend.hpp"
#include "kiv/lsp/files.hpp"
#include "kiv/lsp/protocol_text.hpp"
#include "kiv/lsp/uri.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {
namespace {

// Analyses the text of one version, keeps the result for the requests on that
// version and publishes its diagnostics.
void analyze_and_publish(Backend& backend, const std::string& uri, std::string text, uint64_t version,
                         std::optional<ParsedText> parsed = std::nullopt) {
  if (!parsed) parsed = parse_text(text);
  std::string base_dir = backend.workspace.base_dir(document_dir(uri));
  auto analysis = std::make_shared<const Analysis>(
      analyze_parsed(std::move(text), std::move(*parsed), base_dir, backend.workspace.checks()));
  backend.documents.attach(uri, version, analysis);
  backend.publish_diagnostics(uri, analysis->diagnostics);
}

}  // namespace

void Backend::on_change(const std::string& uri, std::string text) {
  // The previous version's analysis is let go of only once this one is published:
  // freeing a large program's typed tree takes milliseconds the editor need not wait for.
  std::shared_ptr<const Analysis> previous;
  uint64_t version = documents.put(uri, text, &previous);
  ParsedText parsed = parse_text(text);
  auto path = file_uri_to_path(uri);
  if (path) workspace.write_index([&](ModuleIndex& index) { index_document(index, *path, text, parsed); });
  analyze_and_publish(*this, uri, std::move(text), version, std::move(parsed));
  if (!path) return;

  std::string key = canonical_key(*path);
  auto importers = workspace.read_index([&](const ModuleIndex& index) { return importers_of(index, key); });
  if (importers.empty()) return;
  for (const auto& [importer_uri, importer_text] : open_importers(documents.snapshot(), uri, importers)) {
    auto current = documents.get_version(importer_uri);
    if (current) analyze_and_publish(*this, importer_uri, std::move(current->text), current->version);
  }
}

void Backend::publish_diagnostics(const std::string& uri, const std::vector<LspDiagnostic>& diagnostics) {
  jsonrpc::JsonWriter params;
  params.begin_object();
  jsonrpc::write_member(params, "diagnostics", diagnostics);
  jsonrpc::write_member(params, "uri", uri);
  params.end_object();
  client.notify("textDocument/publishDiagnostics", std::move(params).take());
}

}  // namespace kiv::lsp
