/*
 * Checks one program as a standard-library module. Its imports are resolved and checked first,
 * each leaving its signatures in a shared map, and the program's own checker then starts from
 * those signatures.
 */
#include "kiv/lsp/features/prelude_check.hpp"

#include <memory>
#include <unordered_map>

#include "kiv/check/check.hpp"
#include "kiv/lsp/import_resolution.hpp"

namespace kiv::lsp {

// FRAME-TEMP: replaced by the frame's module check.
std::optional<check::CheckedProgram> check_std_module(const parse::Program& program) {
  std::unordered_map<std::string, check::ModuleSignatures> modules;
  // Copies the values of the modules checked so far into a fresh checker, under path and name, so
  // it must run before check_program.
  auto install = [&](check::Checker& checker) {
    for (const auto& [path, sig] : modules)
      for (const auto& [name, ty] : sig.values) checker.imported_values[{path, name}] = ty;
  };
  ModuleResolution resolution;
  resolve_imports(program, ".", resolution,
                  [&](const std::string& path, const parse::Program& module, bool is_std, const ModuleResolution&) {
                    check::Checker checker;
                    install(checker);
                    // Imported modules get these modes only when they are standard ones; the
                    // program itself always does.
                    checker.stdlib_mode = is_std;
                    checker.allow_intrinsics = is_std;
                    auto result = check::check_program(checker, module);
                    auto* checked = std::get_if<check::CheckedProgram>(&result);
                    // A failed module leaves no signatures behind.
                    if (!checked) return false;
                    modules[path] = check::collect_signatures(*checked, checker);
                    return true;
                  });
  check::Checker checker;
  install(checker);
  checker.stdlib_mode = true;
  checker.allow_intrinsics = true;
  auto result = check::check_program(checker, program);
  if (auto* checked = std::get_if<check::CheckedProgram>(&result)) return std::move(*checked);
  return std::nullopt;
}

}  // namespace kiv::lsp
