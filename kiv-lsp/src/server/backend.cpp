/*
 * Holds each document's text, version number and attached analysis behind one reader-writer lock,
 * and hands out analyses computed from that store. Storing text gives the document a new version
 * with no analysis. The analysis itself runs without the store's lock, and its result is attached
 * only if the version it was made from is still current, so a slow run cannot overwrite newer
 * state.
 */
#include "kiv/lsp/backend.hpp"

#include <mutex>
#include <unordered_set>
#include <utility>

#include "kiv/lsp/files.hpp"
#include "kiv/lsp/uri.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {

// What a document held before is let go of after the lock is released: a
// large analysis takes milliseconds to free, and every request reads the store.
uint64_t DocumentStore::put(const std::string& uri, std::string text,
                            std::shared_ptr<const Analysis>* replaced_analysis) {
  // Declared before the lock because locals are destroyed in reverse order: the lock goes first,
  // then the old contents.
  DocumentVersion replaced;
  std::unique_lock lock(lock_);
  // One counter serves all documents, so a document erased and put again gets a new number, and a
  // late attach for its earlier life finds no match.
  uint64_t version = next_version_++;
  replaced = std::exchange(docs_[uri], DocumentVersion{std::move(text), version, nullptr});
  if (replaced_analysis) *replaced_analysis = std::move(replaced.analysis);
  return version;
}

void DocumentStore::erase(const std::string& uri) {
  // Extracting moves the whole node out of the map, to be freed after the lock; an unknown URI
  // yields an empty node.
  decltype(docs_)::node_type removed;
  std::unique_lock lock(lock_);
  removed = docs_.extract(uri);
}

std::optional<std::string> DocumentStore::get(const std::string& uri) const {
  std::shared_lock lock(lock_);
  auto it = docs_.find(uri);
  if (it == docs_.end()) return std::nullopt;
  return it->second.text;
}

std::optional<DocumentVersion> DocumentStore::get_version(const std::string& uri) const {
  std::shared_lock lock(lock_);
  auto it = docs_.find(uri);
  if (it == docs_.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<const Analysis> DocumentStore::attached_analysis(const std::string& uri) const {
  std::shared_lock lock(lock_);
  auto it = docs_.find(uri);
  return it == docs_.end() ? nullptr : it->second.analysis;
}

std::vector<std::pair<std::string, std::string>> DocumentStore::snapshot() const {
  std::shared_lock lock(lock_);
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(docs_.size());
  for (const auto& [uri, doc] : docs_) out.emplace_back(uri, doc.text);
  return out;
}

std::vector<std::string> DocumentStore::uris() const {
  std::shared_lock lock(lock_);
  std::vector<std::string> out;
  out.reserve(docs_.size());
  for (const auto& entry : docs_) out.push_back(entry.first);
  return out;
}

void DocumentStore::attach(const std::string& uri, uint64_t version, std::shared_ptr<const Analysis> analysis) {
  std::unique_lock lock(lock_);
  auto it = docs_.find(uri);
  // The swap leaves the earlier analysis in the parameter, which outlives the lock.
  if (it != docs_.end() && it->second.version == version) std::swap(it->second.analysis, analysis);
}

// The text is copied only when it is to be analysed: most requests find the
// version's analysis, and a large document's copy each time would cost more.
std::shared_ptr<const Analysis> Backend::analysis(const std::string& uri) {
  std::string base_dir = workspace.base_dir(document_dir(uri));
  auto attached = documents.attached_analysis(uri);
  if (attached && inputs_unchanged(*attached, base_dir, workspace.checks())) return attached;
  // Text and version are read under one lock, so the result is attached to exactly the text it
  // describes. If the document changes meanwhile, the attach does nothing, yet the caller still
  // gets this result.
  auto doc = documents.get_version(uri);
  if (!doc) return nullptr;
  auto fresh = std::make_shared<const Analysis>(analyze(doc->text, base_dir, workspace.checks()));
  documents.attach(uri, doc->version, fresh);
  return fresh;
}

std::shared_ptr<const Analysis> Backend::analysis(const TextDocumentIdentifier& document) {
  return analysis(normalize_uri(document.uri));
}

void Backend::refresh_closed_files() {
  std::unordered_set<std::string> open_keys;
  for (const auto& uri : documents.uris())
    if (auto path = file_uri_to_path(uri)) open_keys.insert(canonical_key(*path));
  // Qualified because the member function of the same name would hide the free one.
  workspace.write_index(
      [&](ModuleIndex& index) { kiv::lsp::refresh_closed_files(index, open_keys, workspace.checks().disk()); });
}

int run_server(int in_fd, int out_fd) {
  jsonrpc::Endpoint endpoint(in_fd, out_fd);
  Backend backend(endpoint);
  register_handlers(backend);
  return endpoint.serve();
}

}  // namespace kiv::lsp
