#pragma once
// The server object every handler shares.
#include <atomic>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kiv/lsp/jsonrpc/endpoint.hpp"
#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {

// Open documents: normalised URI to the whole text, no versions.
class DocumentStore {
 public:
  void put(const std::string& uri, std::string text);
  void erase(const std::string& uri);
  std::optional<std::string> get(const std::string& uri) const;
  std::vector<std::pair<std::string, std::string>> snapshot() const;

 private:
  mutable std::shared_mutex lock_;
  std::unordered_map<std::string, std::string> texts_;
};

struct Backend {
  explicit Backend(jsonrpc::Endpoint& endpoint) : client(endpoint) {}

  jsonrpc::Endpoint& client;
  DocumentStore documents;
  std::atomic<bool> snippet_support = false;
  std::atomic<bool> inlay_variable_types = true;
  std::atomic<bool> inlay_parameter_types = true;

  // Stores, re-indexes, analyses and publishes; then refreshes open direct importers.
  void on_change(const std::string& uri, std::string text);
  void publish_diagnostics(const std::string& uri, const std::vector<LspDiagnostic>& diagnostics);
};

// The `uri` of params.textDocument, normalised.
std::optional<std::string> document_uri(const Json& params);

void register_lifecycle_handlers(Backend& backend);
void register_sync_handlers(Backend& backend);
void register_formatting_handler(Backend& backend);
void register_document_link_handler(Backend& backend);
void register_handlers(Backend& backend);

// Serves the protocol on the two descriptors until the end of input or exit.
int run_server(int in_fd, int out_fd);

}  // namespace kiv::lsp
