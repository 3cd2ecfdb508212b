#include "kiv/lsp/features/completion/module_types.hpp"

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/features/completion/item_parts.hpp"
#include "kiv/lsp/features/prelude.hpp"
#include "kiv/lsp/type_text.hpp"

namespace kiv::lsp {
namespace {

// Directories whose import paths are kept at once; past it they start afresh.
constexpr std::size_t kept_import_dirs = 8;

std::shared_ptr<const NamedTypes> named_types_of(const Analysis& analysis) {
  auto types = std::make_shared<NamedTypes>();
  if (const check::CheckedProgram* checked = analysis.checked())
    for (const auto& [name, type] : named_value_types(checked->stmts)) (*types)[name] = render_type(type.str());
  return types;
}

}  // namespace

std::shared_ptr<const NamedTypes> ModuleTypes::of(const std::string& key, const std::string& text,
                                                  const std::string& base_dir) {
  std::optional<DiskFiles::Pass> own_pass;
  std::lock_guard guard(lock_);
  if (open_batches_ == 0) {
    own_pass.emplace(checks_.disk());
    look_at_files();
  }
  Entry& entry = entries_[key];
  if (entry.types && !entry.stale && entry.text == text && entry.base_dir == base_dir) return entry.types;
  Analysis analysis = analyze_parsed(text, parse_text(text), base_dir, checks_);
  entry.text = text;
  entry.base_dir = base_dir;
  entry.types = named_types_of(analysis);
  entry.stale = false;
  watch(entry, analysis.files_read);
  return entry.types;
}

std::optional<std::string> ModuleTypes::import_path(const std::string& key, const std::optional<std::string>& dir) {
  std::lock_guard guard(lock_);
  auto in_dir = import_paths_.find(dir);
  if (in_dir == import_paths_.end()) {
    if (import_paths_.size() >= kept_import_dirs) import_paths_.clear();
    in_dir = import_paths_.try_emplace(dir).first;
  }
  auto [path, added] = in_dir->second.try_emplace(key);
  if (added) path->second = relative_import_path(key, dir);
  return path->second;
}

void ModuleTypes::mark_stale(Readers& readers) {
  for (Entry* entry : readers.entries) entry->stale = true;
  readers.entries.clear();
}

void ModuleTypes::look_at_files() {
  // Taken before the look: a file read anew meanwhile makes the next look a full one.
  uint64_t generation = checks_.disk().generation();
  if (looked_generation_ == generation) return;  // every file reads as when last looked at
  std::vector<std::string_view> paths;
  paths.reserve(readers_.size());
  for (const auto& [path, readers] : readers_) paths.push_back(path);
  auto current = checks_.disk().look_at(paths);
  std::size_t i = 0;
  for (auto& [path, readers] : readers_) {
    const auto& read = current[i++];
    auto digest = read ? read->digest : current_digest(path, checks_.disk());
    if (digest == readers.digest) continue;
    mark_stale(readers);
    readers.digest = digest;
  }
  looked_generation_ = generation;
}

void ModuleTypes::watch(Entry& entry, const std::vector<FileRead>& files_read) {
  looked_generation_.reset();
  for (const auto& path : entry.files) readers_[path].entries.erase(&entry);
  entry.files.clear();
  for (const auto& read : files_read) {
    Readers& readers = readers_[read.path];
    // Read at another content than the modules before it: they are out of date.
    if (readers.digest != read.digest) {
      mark_stale(readers);
      readers.digest = read.digest;
    }
    readers.entries.insert(&entry);
    entry.files.push_back(read.path);
  }
}

ModuleTypes::Batch::Batch(ModuleTypes& types) : pass_(types.checks_.disk()), types_(types) {
  std::lock_guard guard(types_.lock_);
  if (types_.open_batches_++ == 0) types_.look_at_files();
}

// The batch's pass is still open, and inside a pass every read of a file gives what
// the pass first found: the digests kept of the files, looked at when the batch began
// or taken from reads since, are the disk's reads at this generation.
ModuleTypes::Batch::~Batch() {
  std::lock_guard guard(types_.lock_);
  if (--types_.open_batches_ == 0) types_.looked_generation_ = types_.checks_.disk().generation();
}

}  // namespace kiv::lsp
