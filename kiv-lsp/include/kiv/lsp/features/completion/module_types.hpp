#pragma once
// What auto-import completion shows of indexed modules: the rendered types of their
// named values and the paths documents import them by. A module's types are computed
// once per text and reused while that text and every file its analysis read are
// unchanged; its import path is computed once per document directory.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kiv/lsp/check_step.hpp"
#include "kiv/lsp/disk_files.hpp"
#include "kiv/lsp/import_resolution.hpp"

namespace kiv::lsp {

// Name to rendered type; empty when the module's check failed.
using NamedTypes = std::unordered_map<std::string, std::string>;

class ModuleTypes {
 public:
  // `checks`: where the modules' analyses keep and find the checks of what they import.
  explicit ModuleTypes(ModuleChecks& checks) : checks_(checks) {}
  ModuleTypes(const ModuleTypes&) = delete;
  ModuleTypes& operator=(const ModuleTypes&) = delete;

  // The types of the module `key` with `text`, its imports resolved against `base_dir`.
  std::shared_ptr<const NamedTypes> of(const std::string& key, const std::string& text, const std::string& base_dir);

  // relative_import_path(key, dir), kept: the path is a function of the two alone.
  std::optional<std::string> import_path(const std::string& key, const std::optional<std::string>& dir);

  // One request's look at many modules: every file the kept types were computed
  // from is looked at once when the batch begins (by size and modification time,
  // by content only when those differ), and only the modules that read a changed
  // file are computed again. Outside a batch each call looks for itself.
  class Batch {
   public:
    explicit Batch(ModuleTypes& types);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    DiskFiles::Pass pass_;
    ModuleTypes& types_;
  };

 private:
  struct Entry {
    std::string text;
    std::string base_dir;
    std::vector<std::string> files;  // every file its analysis read (or tried to)
    std::shared_ptr<const NamedTypes> types;
    bool stale = false;  // a file it read has changed since
  };
  // The modules whose types were computed from one file, with the file's digest then.
  struct Readers {
    std::optional<std::size_t> digest;
    std::unordered_set<Entry*> entries;
  };

  void look_at_files();
  void watch(Entry& entry, const std::vector<FileRead>& files_read);
  void mark_stale(Readers& readers);

  ModuleChecks& checks_;
  std::mutex lock_;
  std::unordered_map<std::string, Entry> entries_;    // by module key; nodes stay put
  std::unordered_map<std::string, Readers> readers_;  // by file path
  int open_batches_ = 0;
  // The disk's generation when every file of `readers_` was last looked at; none
  // once `readers_` has changed since.
  std::optional<uint64_t> looked_generation_;
  // By document directory, then module key. A few directories are kept: the ones
  // the open documents lie in.
  std::map<std::optional<std::string>, std::unordered_map<std::string, std::optional<std::string>>> import_paths_;
};

}  // namespace kiv::lsp
