/*
 * Builds index entries from module text and keeps those of closed files in step with the disk.
 * Parsing collects a module's exports, type declarations and imports, and the entry is stored
 * under the canonical key of its path. Text handed in by a caller goes through index_document,
 * while index_file and refresh_closed_files read the disk and record a stamp, which later tells
 * whether a file has to be looked at again.
 */
#include "kiv/lsp/workspace_index.hpp"

#include "kiv/lsp/files.hpp"
#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/module_key.hpp"

namespace kiv::lsp {

namespace {

void add_statement(IndexedModule& out, const ParsedText& parsed, const parse::Stmt& stmt, const std::string& dir) {
  if (auto* val = stmt.as<parse::Stmt::Val>()) {
    if (!val->exported || !val->pattern) return;
    if (auto* binding = val->pattern->as<parse::Pattern::Binding>())
      out.exports.push_back({std::string(binding->name), binding->span});
  } else if (auto* var = stmt.as<parse::Stmt::Var>()) {
    if (var->exported) out.exports.push_back({std::string(var->name), var->name_span});
  } else if (auto* decl = stmt.as<parse::Stmt::TypeDecl>()) {
    IndexedName name{std::string(decl->name), decl->span};
    // Type declarations are recorded whether exported or not; the export list gets the name only
    // when it is exported, and takes it by move because this copy is made first.
    out.type_declarations.push_back(name);
    if (decl->exported) out.exports.push_back(std::move(name));
  } else if (auto* import = stmt.as<parse::Stmt::Import>()) {
    // The import path is resolved against the importing file's directory, so importers can be
    // found by comparing keys.
    std::string key = module_key(import->path, dir);
    // Each imported item gets its own entry: item a with alias b is stored as a and b, and without
    // an alias as a and a. All items of a statement share its whole extent.
    for (const auto& item : import->bindings) {
      std::string local(item.alias ? *item.alias : item.name);
      out.imports.push_back({key, std::string(item.name), std::move(local), statement_extent(parsed, stmt)});
    }
  }
}

}  // namespace

IndexedModule parse_exports(std::string_view text, const ParsedText& parsed, const std::string& dir) {
  IndexedModule out;
  for (const auto& stmt : parsed.program.stmts) add_statement(out, parsed, stmt, dir);
  // The text is kept so that refresh_closed_files can tell a changed file from one that was merely
  // touched.
  out.text = std::string(text);
  return out;
}

IndexedModule parse_exports(std::string_view text, const std::string& dir) {
  return parse_exports(text, parse_text(text), dir);
}

void index_document(ModuleIndex& index, const std::string& path, std::string_view text, const ParsedText& parsed) {
  std::string key = canonical_key(path);
  // A path without a parent stands in as its own directory.
  std::string dir = parent_dir(path).value_or(path);
  IndexedModule entry = parse_exports(text, parsed, dir);
  entry.is_std = false;
  // Replaces any earlier entry for the path, so indexing a document again leaves no stale exports.
  index.insert_or_assign(std::move(key), std::move(entry));
}

void index_document(ModuleIndex& index, const std::string& path, std::string_view text) {
  index_document(index, path, text, parse_text(text));
}

}  // namespace kiv::lsp

namespace kiv::lsp {

namespace {

IndexedModule file_entry(const std::string& path, std::string_view text, FileStamp stamp) {
  IndexedModule entry = parse_exports(text, parent_dir(path).value_or(path));
  entry.disk_stamp = stamp;
  return entry;
}

// The entries `refresh_closed_files` brings to the disk's text.
bool follows_disk(const std::string& key, const IndexedModule& module,
                  const std::unordered_set<std::string>& open_keys) {
  return !module.is_std && !open_keys.count(key);
}

}  // namespace

// The stamp is taken before the read, so a write that lands during the read
// leaves a stamp that no longer matches and the file is read again later.
bool index_file(ModuleIndex& index, const std::string& path) {
  auto stamp = file_stamp(path);
  auto text = stamp ? read_utf8_file(path) : std::nullopt;
  if (!text) return false;
  index.insert_or_assign(canonical_key(path), file_entry(path, *text, *stamp));
  return true;
}

void refresh_closed_files(ModuleIndex& index, const std::unordered_set<std::string>& open_keys, DiskFiles& disk) {
  // Iterators and key views are collected first; both point into the map, so nothing may be erased
  // until look_at has used the views.
  std::vector<ModuleIndex::iterator> closed;
  std::vector<std::string_view> paths;
  for (auto it = index.begin(); it != index.end(); ++it) {
    if (!follows_disk(it->first, it->second, open_keys)) continue;
    closed.push_back(it);
    paths.push_back(it->first);
  }
  auto current = disk.look_at(paths);
  for (std::size_t i = 0; i < closed.size(); ++i) {
    auto& [key, module] = *closed[i];
    // Files that look_at gave no result for are read one by one.
    auto read = current[i] ? current[i] : disk.read(key);
    // An equal stamp means the entry already reflects the file, so it is neither compared nor
    // parsed again.
    if (read->stamp && module.disk_stamp == read->stamp) continue;
    // Erasing leaves the other entries, and their iterators, where they are.
    if (!read->text) {
      index.erase(closed[i]);
      continue;
    }
    // A file touched but not changed keeps its entry.
    if (*read->text == module.text) module.disk_stamp = read->stamp;
    else module = file_entry(key, *read->text, *read->stamp);
  }
}

}  // namespace kiv::lsp
