#include "kiv/lsp/check_step.hpp"

#include "kiv/lsp/import_resolution.hpp"

namespace kiv::lsp {

// The type checker has not landed yet: imports are resolved and every module and
// the program pass, so the analysis publishes the parser's diagnostics and the
// unused-import hints alone.
CheckOutcome check_document(const parse::Program& program, const std::string& base_dir) {
  ModuleResolution resolution;
  resolve_imports(program, base_dir, resolution,
                  [](const std::string&, const parse::Program&, bool, const ModuleResolution&) { return true; });
  return {};
}

}  // namespace kiv::lsp
