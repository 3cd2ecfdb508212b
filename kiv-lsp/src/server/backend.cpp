#include "kiv/lsp/backend.hpp"

#include <mutex>

#include "kiv/lsp/uri.hpp"

namespace kiv::lsp {

void DocumentStore::put(const std::string& uri, std::string text) {
  std::unique_lock lock(lock_);
  texts_.insert_or_assign(uri, std::move(text));
}

void DocumentStore::erase(const std::string& uri) {
  std::unique_lock lock(lock_);
  texts_.erase(uri);
}

std::optional<std::string> DocumentStore::get(const std::string& uri) const {
  std::shared_lock lock(lock_);
  auto it = texts_.find(uri);
  if (it == texts_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::pair<std::string, std::string>> DocumentStore::snapshot() const {
  std::shared_lock lock(lock_);
  return {texts_.begin(), texts_.end()};
}

std::optional<std::string> document_uri(const Json& params) {
  if (!params.is_object()) return std::nullopt;
  auto doc = params.find("textDocument");
  if (doc == params.end() || !doc->is_object()) return std::nullopt;
  auto uri = doc->find("uri");
  if (uri == doc->end() || !uri->is_string()) return std::nullopt;
  return normalize_uri(uri->get<std::string>());
}

void Backend::publish_diagnostics(const std::string& uri, const std::vector<LspDiagnostic>& diagnostics) {
  Json list = Json::array();
  for (const auto& d : diagnostics) list.push_back(to_json(d));
  client.notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", std::move(list)}});
}

void register_handlers(Backend& backend) {
  register_lifecycle_handlers(backend);
  register_sync_handlers(backend);
  register_formatting_handler(backend);
  register_document_link_handler(backend);
}

int run_server(int in_fd, int out_fd) {
  jsonrpc::Endpoint endpoint(in_fd, out_fd);
  Backend backend(endpoint);
  register_handlers(backend);
  return endpoint.serve();
}

}  // namespace kiv::lsp
