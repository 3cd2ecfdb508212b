/*
 * Fills the module index from scratch: the bundled standard modules first, then the .kiv files
 * found under the workspace root. The directory walk only collects paths; reading and parsing
 * happen afterwards, one file at a time.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <unordered_set>

#include "kiv/lsp/files.hpp"
#include "kiv/lsp/stdlib.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {
namespace {

// The starting directory is depth 0, so directories at depth 32 are still read and those at 33 are
// not.
constexpr int max_scan_depth = 32;

bool skipped_directory(const std::string& name) {
  return (!name.empty() && name[0] == '.') || name == "target" || name == "node_modules";
}

bool is_kiv_file_name(const std::string& name) { return name.size() >= 4 && name.ends_with(".kiv"); }

// `listed` holds the canonical directories already read, so links back up the tree
// end at once instead of at the depth limit.
void scan_directory(const std::string& dir, int depth, std::vector<std::string>& out,
                    std::unordered_set<std::string>& listed) {
  if (depth > max_scan_depth) return;
  if (!listed.insert(canonical_key(dir)).second) return;
  DIR* handle = ::opendir(dir.c_str());
  if (!handle) return;
  while (dirent* entry = ::readdir(handle)) {
    std::string name = lossy_utf8(entry->d_name);
    if (name == "." || name == "..") continue;
    // The path is built from the raw entry name, not the lossy UTF-8 one, which could name a file
    // that does not exist.
    std::string path = join_path(dir, entry->d_name);
    struct stat st;
    // stat follows links, so a linked directory is walked like a real one; `listed` is what stops
    // cycles.
    if (::stat(path.c_str(), &st) != 0) continue;  // dangling links and unreadable entries
    if (S_ISDIR(st.st_mode)) {
      if (!skipped_directory(name)) scan_directory(path, depth + 1, out, listed);
    } else if (is_kiv_file_name(name)) {
      out.push_back(path);
    }
  }
  ::closedir(handle);
}

}  // namespace

void scan_workspace(const std::string& dir, int depth, std::vector<std::string>& out) {
  std::unordered_set<std::string> listed;
  scan_directory(dir, depth, out, listed);
}

void rebuild_index(ModuleIndex& index, const std::optional<std::string>& root) {
  index = ModuleIndex{};
  for (auto path : STD_MODULES) {
    if (auto text = std_module_source(path)) {
      IndexedModule entry = parse_exports(*text, ".");
      entry.is_std = true;
      // Standard modules are keyed by their module path as it stands, not by a canonical file key.
      index.insert_or_assign(std::string(path), std::move(entry));
    }
  }
  if (!root) return;
  std::vector<std::string> files;
  scan_workspace(*root, 0, files);
  // A file that cannot be read is left out of the index without stopping the rest.
  for (const auto& path : files) index_file(index, path);
}

}  // namespace kiv::lsp
