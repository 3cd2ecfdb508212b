/*
 * Finds the modules that import a given one, and picks out those with an open document. Importers
 * come from a scan of the index; open documents are matched to such keys through the canonical key
 * of their file path.
 */
#include "kiv/lsp/files.hpp"
#include "kiv/lsp/uri.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {

std::vector<std::string> importers_of(const ModuleIndex& index, const std::string& key) {
  std::vector<std::string> out;
  for (const auto& [entry_key, module] : index) {
    if (entry_key == key) continue;
    for (const auto& import : module.imports) {
      if (import.module_key == key) {
        out.push_back(entry_key);
        // Two names imported from one module are two entries with the same key; stopping here
        // lists the importer once.
        break;
      }
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> open_importers(
    const std::vector<std::pair<std::string, std::string>>& documents, const std::string& uri,
    const std::vector<std::string>& keys) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [doc_uri, text] : documents) {
    if (doc_uri == uri) continue;
    auto path = file_uri_to_path(doc_uri);
    if (!path) continue;
    std::string key = canonical_key(*path);
    for (const auto& k : keys) {
      if (k == key) {
        out.emplace_back(doc_uri, text);
        break;
      }
    }
  }
  return out;
}

}  // namespace kiv::lsp
