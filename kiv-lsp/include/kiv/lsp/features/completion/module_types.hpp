#pragma once
// The rendered types of the named values of indexed modules, which auto-import
// completion shows. A module's types are computed once per text and reused while
// that text and every file its analysis read are unchanged.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kiv/lsp/import_resolution.hpp"

namespace kiv::lsp {

// Name to rendered type; empty when the module's check failed.
using NamedTypes = std::unordered_map<std::string, std::string>;

class ModuleTypes {
 public:
  // The types of the module `key` with `text`, its imports resolved in `dir`.
  std::shared_ptr<const NamedTypes> of(const std::string& key, const std::string& text,
                                       const std::optional<std::string>& dir);

 private:
  struct Entry {
    std::string text;
    std::optional<std::string> dir;
    std::string base_dir;
    std::vector<FileRead> files_read;
    std::shared_ptr<const NamedTypes> types;
  };
  std::mutex lock_;
  std::unordered_map<std::string, Entry> entries_;
};

// The one the server's completion requests share.
ModuleTypes& MODULE_TYPES();

}  // namespace kiv::lsp
