#pragma once
// The type-checking step of the analysis: resolves and checks the program's
// imports, then checks the program against their signatures.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kiv/check/module_check.hpp"
#include "kiv/lsp/import_resolution.hpp"
#include "kiv/parse/program.hpp"

namespace kiv::lsp {

struct DocumentCheck {
  check::ModuleCheck check;
  // Every module resolved and checked without error, by module key.
  std::unordered_map<std::string, std::shared_ptr<const check::ModuleSignatures>> modules;
  std::vector<FileRead> files_read;
};

// What one module's check saw of a module it imports (null: none by that path).
struct SeenImport {
  std::shared_ptr<const check::ModuleSignatures> signatures;
  bool exports_listed = false;
  friend bool operator==(const SeenImport&, const SeenImport&) = default;
};

// The checks of imported modules. A module's signatures depend only on its text and
// on what it sees of the modules it imports, so a check is reused while its parse
// (one per text) and those signatures are the same; the files themselves are read
// afresh by every resolution. A module in an import cycle sees its imports differently
// from each entry into the cycle, so a few such views are kept side by side rather
// than one replacing another.
// The embedded modules import only each other and their texts are fixed at build
// time, so their checks are the same whoever asks: by default they are kept once for
// the process, and every other module's check is kept by its own ModuleChecks.
class ModuleChecks {
 public:
  enum class Embedded { shared, own };
  // `own`: the embedded modules are checked here too, as by a process that never
  // checked them before.
  explicit ModuleChecks(Embedded embedded = Embedded::shared) : embedded_(embedded) {}
  ModuleChecks(const ModuleChecks&) = delete;
  ModuleChecks& operator=(const ModuleChecks&) = delete;

  // Null: the module failed its check.
  std::shared_ptr<const check::ModuleSignatures> signatures(const ImportedModule& module,
                                                            const check::ModuleContext& seen);
  // The files the resolutions behind these checks read.
  DiskFiles& disk() { return disk_; }
  // The parses of the modules they read from files.
  ModuleParses& parses() { return parses_; }

 private:
  struct Entry {
    std::shared_ptr<const ParsedText> parsed;
    std::vector<SeenImport> imports;  // held, so no address in them is reused while kept
    std::shared_ptr<const check::ModuleSignatures> signatures;
  };
  // The views kept of one module, the latest used last.
  static constexpr std::size_t max_views = 16;
  Embedded embedded_;
  std::mutex lock_;
  std::unordered_map<std::string, std::vector<Entry>> entries_;  // by module key
  DiskFiles disk_;
  ModuleParses parses_;
};

// `as_std`: the program is checked as a standard-library module (the prelude's).
// `checks`: where the imported modules' checks are kept and looked up.
// `overlay`: module texts read in place of their files.
DocumentCheck check_document(const parse::Program& program, const std::string& base_dir, bool as_std,
                             ModuleChecks& checks, const ModuleTexts* overlay = nullptr);
// The same for a program checked on its own: no check of a module read from a file
// is kept for a later one.
DocumentCheck check_document(const parse::Program& program, const std::string& base_dir, bool as_std = false);

}  // namespace kiv::lsp
