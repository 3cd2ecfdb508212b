#pragma once
// The cross-file memory of the server: per module its text, exports, imports and
// type declarations, and the functions that build and read it. The server's one
// index is kept by its WorkspaceState.
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kiv/common/span.hpp"
#include "kiv/lsp/disk_files.hpp"
#include "kiv/lsp/files.hpp"
#include "kiv/lsp/front_end.hpp"

namespace kiv::lsp {

struct IndexedName {
  std::string name;
  Span span;
  friend bool operator==(const IndexedName&, const IndexedName&) = default;
};

struct IndexedImport {
  std::string module_key;
  std::string name;   // as the other module exports it
  std::string local;  // as the importing module sees it
  Span span;          // the whole import statement
  friend bool operator==(const IndexedImport&, const IndexedImport&) = default;
};

struct IndexedModule {
  std::string text;
  std::vector<IndexedName> exports;
  std::vector<IndexedImport> imports;
  std::vector<IndexedName> type_declarations;
  bool is_std = false;
  // The file's stamp when `text` was read from disk; none while `text` is an
  // editor's buffer, which may differ from the file.
  std::optional<FileStamp> disk_stamp;
};

using ModuleIndex = std::unordered_map<std::string, IndexedModule>;

IndexedModule parse_exports(std::string_view text, const std::string& dir);
IndexedModule parse_exports(std::string_view text, const ParsedText& parsed, const std::string& dir);
void index_document(ModuleIndex& index, const std::string& path, std::string_view text);
// The same for a text already parsed.
void index_document(ModuleIndex& index, const std::string& path, std::string_view text, const ParsedText& parsed);
// Indexes the file's text on disk, stamped; false (and nothing stored) when it
// cannot be read.
bool index_file(ModuleIndex& index, const std::string& path);
// Brings the entry of every file that is not open (`open_keys`, canonical keys) to
// the file's text on disk: an entry whose stamp still matches the file is kept, one
// read from an editor's buffer or whose file changed is read again, and one whose
// file is gone is dropped. Files are looked at through `disk`, so a request that reads
// them again in the same pass asks the file system once.
void refresh_closed_files(ModuleIndex& index, const std::unordered_set<std::string>& open_keys, DiskFiles& disk);
// Appends every Kiv file under `dir`; a directory reached again through a link is
// not listed twice.
void scan_workspace(const std::string& dir, int depth, std::vector<std::string>& out);
// Rebuilds from the standard library and, given a root, the workspace's files.
void rebuild_index(ModuleIndex& index, const std::optional<std::string>& root);
std::vector<std::string> importers_of(const ModuleIndex& index, const std::string& key);
std::vector<std::pair<std::string, std::string>> open_importers(
    const std::vector<std::pair<std::string, std::string>>& documents, const std::string& uri,
    const std::vector<std::string>& keys);

}  // namespace kiv::lsp
