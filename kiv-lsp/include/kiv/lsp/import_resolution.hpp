#pragma once
// Depth-first resolution of a program's imports: every reachable module is read
// (embedded catalogue or disk), parsed and checked after the modules it imports.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kiv/lsp/disk_files.hpp"
#include "kiv/lsp/front_end.hpp"
#include "kiv/parse/program.hpp"

namespace kiv::lsp {

// One file an analysis read (or tried to), so a later reuse can tell whether it
// would read the same.
struct FileRead {
  std::string path;
  std::optional<std::size_t> digest;  // none: missing, unreadable or not UTF-8
  friend bool operator==(const FileRead&, const FileRead&) = default;
};

std::size_t text_digest(std::string_view text);
// The digest the file has now; none when it cannot be read as UTF-8.
std::optional<std::size_t> current_digest(const std::string& path, DiskFiles& disk);

// The module key (see module_key()) of each path one program's imports write. One
// written path can name different modules from different directories, so a module
// is known by its key and each importer maps its own paths.
using ImportKeys = std::unordered_map<std::string, std::string>;

// Texts that stand in for the files of some modules, by module key: what a module
// would check as were these edits saved.
using ModuleTexts = std::unordered_map<std::string, std::string>;

// The parse of each module's text, kept per module key while the text stays the same,
// so one parse stands for one text.
class ModuleParses {
 public:
  std::shared_ptr<const ParsedText> parse(const std::string& key, std::string_view text);

 private:
  struct Kept {
    std::string text;
    std::shared_ptr<const ParsedText> parsed;
  };
  std::mutex lock_;
  std::unordered_map<std::string, Kept> kept_;
};

struct ModuleResolution {
  const ModuleTexts* overlay = nullptr;      // consulted before the disk
  std::unordered_set<std::string> visited;   // module keys, entered when first reached
  std::unordered_set<std::string> resolved;  // module keys of modules checked without error
  std::vector<std::string> order;            // the same, in the order they were checked
  std::vector<FileRead> files_read;          // in the order they were read
  DiskFiles* disk = nullptr;                 // where files are read through; none: read directly
  // Where the parses of modules read from files are kept; none: parsed afresh. The
  // embedded catalogue's parses are kept for the process, their texts never changing.
  ModuleParses* parses = nullptr;
};

// One module an import reached, as its check gets it.
struct ImportedModule {
  const std::string& written_path;
  const std::string& key;  // see module_key()
  // Shared by every resolution while the module's text is unchanged, so one parse
  // stands for one text.
  std::shared_ptr<const ParsedText> parsed;
  bool is_std = false;        // from the embedded catalogue
  const ImportKeys& imports;  // of the module's own imports
  const parse::Program& program() const { return parsed->program; }
};

// Checks one module; true when the check reported no error, after which the
// module counts as resolved.
using CheckModule = std::function<bool(const ImportedModule& module, const ModuleResolution& so_far)>;

// Returns the module keys of the program's own imports.
ImportKeys resolve_imports(const parse::Program& program, const std::string& dir, ModuleResolution& resolution,
                           const CheckModule& check);

}  // namespace kiv::lsp
