#include "kiv/lsp/check_step.hpp"

#include <memory>
#include <unordered_map>

#include "kiv/check/check.hpp"
#include "kiv/lsp/import_resolution.hpp"

namespace kiv::lsp {

namespace {

using Signatures = std::unordered_map<std::string, check::ModuleSignatures>;  // by written path

// Every module checked so far hands its signatures to the next checker.
void install_signatures(check::Checker& checker, const Signatures& modules, bool with_overloads) {
  for (const auto& [path, sig] : modules) {
    for (const auto& [name, ty] : sig.values) checker.imported_values[{path, name}] = ty;
    for (const auto& [name, entry] : sig.types) checker.imported_types[{path, name}] = entry;
    if (with_overloads)
      for (const auto& [name, list] : sig.overloads) checker.imported_overloads[{path, name}] = list;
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
                    (*modules)[path] = check::collect_signatures(*checked, checker);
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
    auto value = mod->second.values.find(std::string(name));
    if (value == mod->second.values.end()) return std::nullopt;
    return value->second.str();
  };
  return out;
}

}  // namespace kiv::lsp
