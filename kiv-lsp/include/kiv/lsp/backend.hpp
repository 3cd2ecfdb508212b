#pragma once
// The server object every handler shares.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/jsonrpc/endpoint.hpp"
#include "kiv/lsp/protocol.hpp"
#include "kiv/lsp/workspace_state.hpp"

namespace kiv::lsp {

// One open document as a request sees it: the text of one version and, once
// analysed, that version's analysis.
struct DocumentVersion {
  std::string text;
  uint64_t version = 0;  // the store's own count of changes, not the editor's
  std::shared_ptr<const Analysis> analysis;
};

// Open documents: normalised URI to the whole text.
class DocumentStore {
 public:
  // Returns the new version; `replaced_analysis`, when given, takes the analysis
  // the document held before, for the caller to let go of when it suits.
  uint64_t put(const std::string& uri, std::string text, std::shared_ptr<const Analysis>* replaced_analysis = nullptr);
  void erase(const std::string& uri);
  std::optional<std::string> get(const std::string& uri) const;
  std::optional<DocumentVersion> get_version(const std::string& uri) const;
  // The analysis attached to the current version, without a copy of the text;
  // null when the document is not open or that version has none yet.
  std::shared_ptr<const Analysis> attached_analysis(const std::string& uri) const;
  std::vector<std::pair<std::string, std::string>> snapshot() const;
  std::vector<std::string> uris() const;
  // Keeps the analysis when the document is still at that version.
  void attach(const std::string& uri, uint64_t version, std::shared_ptr<const Analysis> analysis);

 private:
  mutable std::shared_mutex lock_;
  std::unordered_map<std::string, DocumentVersion> docs_;
  uint64_t next_version_ = 1;
};

struct Backend {
  explicit Backend(jsonrpc::Endpoint& endpoint) : client(endpoint) {}

  jsonrpc::Endpoint& client;
  DocumentStore documents;
  WorkspaceState workspace;
  std::atomic<bool> snippet_support = false;
  // The client lists "additionalTextEdits" among the properties it resolves lazily.
  std::atomic<bool> resolves_completion_edits = false;
  std::atomic<bool> inlay_variable_types = true;
  std::atomic<bool> inlay_parameter_types = true;

  // The analysis of the open document's current text, or null when it is not
  // open. A version is analysed once; its analysis is reused while the files
  // it read are unchanged on disk, else analysed afresh.
  std::shared_ptr<const Analysis> analysis(const std::string& uri);
  std::shared_ptr<const Analysis> analysis(const TextDocumentIdentifier& document);

  // Brings the index's entries of files that are not open to their text on disk,
  // before a request computes edits or locations in them.
  void refresh_closed_files();

  // Stores, re-indexes, analyses and publishes; then refreshes open direct importers
  // (server/document_changes.cpp).
  void on_change(const std::string& uri, std::string text);
  void publish_diagnostics(const std::string& uri, const std::vector<LspDiagnostic>& diagnostics);
};

// Registers every handler of the server (handlers/registry.cpp).
void register_handlers(Backend& backend);

// Serves the protocol on the two descriptors until the end of input or exit.
int run_server(int in_fd, int out_fd);

}  // namespace kiv::lsp
