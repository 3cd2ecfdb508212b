#include "kiv/lsp/check_step.hpp"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "kiv/check/check.hpp"
#include "kiv/lsp/import_resolution.hpp"

namespace kiv::lsp {

namespace {

struct CheckedModule {
  check::ModuleSignatures signatures;
  // The standard-library sources list no exports yet, so their imports are not held to an export list.
  bool exports_known = false;
};
using Signatures = std::unordered_map<std::string, CheckedModule>;  // by written path

void note_exporter(check::Checker& checker, const std::string& name, const std::string& path) {
  auto& paths = checker.exporting_modules[name];
  if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
}

// Every module checked so far hands its signatures to the next checker.
void install_signatures(check::Checker& checker, const Signatures& modules, bool with_overloads) {
  for (const auto& [path, module] : modules) {
    const check::ModuleSignatures& sig = module.signatures;
    for (const auto& [name, ty] : sig.values) checker.imported_values[{path, name}] = ty;
    for (const auto& [name, entry] : sig.types) checker.imported_types[{path, name}] = entry;
    if (with_overloads)
      for (const auto& [name, list] : sig.overloads) checker.imported_overloads[{path, name}] = list;
    if (!module.exports_known) continue;
    checker.known_modules.insert(path);
    for (const auto& [name, ty] : sig.values) note_exporter(checker, name, path);
    for (const auto& [name, entry] : sig.types) note_exporter(checker, name, path);
  }
}

}  // namespace

CheckOutcome check_document(const parse::Program& program, const std::string& base_dir) {
  auto modules = std::make_shared<Signatures>();
  ModuleResolution resolution;
  resolve_imports(program, base_dir, resolution,
                  [&](const std::string& path, const parse::Program& module, bool is_std, const ModuleResolution&) {
                    check::Checker checker;
                    install_signatures(checker, *modules, false);
                    checker.stdlib_mode = is_std;
                    checker.allow_intrinsics = is_std;
                    auto result = check::check_program(checker, module);
                    auto* checked = std::get_if<check::CheckedProgram>(&result);
                    if (!checked) return false;
                    (*modules)[path] = CheckedModule{check::collect_signatures(*checked, checker), !is_std};
                    return true;
                  });
  check::Checker checker;
  install_signatures(checker, *modules, true);
  auto result = check::check_program(checker, program);
  CheckOutcome out;
  out.succeeded = std::holds_alternative<check::CheckedProgram>(result);
  if (!out.succeeded) out.diagnostics = std::get<std::vector<Diagnostic>>(std::move(result));
  out.imported_type_text = [modules](std::string_view path, std::string_view name) -> std::optional<std::string> {
    auto mod = modules->find(std::string(path));
    if (mod == modules->end()) return std::nullopt;
    const auto& values = mod->second.signatures.values;
    auto value = values.find(std::string(name));
    if (value == values.end()) return std::nullopt;
    return value->second.str();
  };
  return out;
}

}  // namespace kiv::lsp
