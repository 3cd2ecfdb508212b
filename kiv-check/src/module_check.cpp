/*
 * Checks one program against the modules it can see. check_module loads their signatures into a
 * fresh Checker, sets the mode flags, runs check_program and moves the outcome into a ModuleCheck.
 * The loading has to come first, since the check reads names from those tables.
 */
#include "kiv/check/module_check.hpp"

#include <algorithm>

#include "check.hpp"

namespace kiv::check {
namespace {

void note_exporter(Checker& checker, const std::string& name, const std::string& path) {
  auto& paths = checker.exporting_modules[name];
  // A module that exports one name as both a value and a type is listed once.
  if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
}

void install_module(Checker& checker, const std::string& path, const VisibleModule& module, bool with_overloads) {
  if (!module.signatures) return;
  const ModuleSignatures& sig = *module.signatures;
  for (const auto& [name, ty] : sig.values) checker.imported_values[{path, name}] = ty;
  for (const auto& [name, entry] : sig.types) checker.imported_types[{path, name}] = entry;
  if (with_overloads)
    for (const auto& [name, list] : sig.overloads) checker.imported_overloads[{path, name}] = list;
  // Without a full export list the signatures above stay usable by path and name, but the module
  // is neither marked known nor offered as an exporter.
  if (!module.exports_listed) return;
  checker.known_modules.insert(path);
  for (const auto& [name, ty] : sig.values) note_exporter(checker, name, path);
  for (const auto& [name, entry] : sig.types) note_exporter(checker, name, path);
}

}  // namespace

ModuleCheck check_module(const parse::Program& program, const ModuleContext& context) {
  Checker checker;
  for (const auto& [path, module] : context.modules) install_module(checker, path, module, context.with_overloads);
  checker.stdlib_mode = context.stdlib_mode;
  checker.allow_intrinsics = context.allow_intrinsics;
  auto result = check_program(checker, program);
  ModuleCheck out;
  out.declared_types = TypeTable(std::move(checker.env.declared_types));
  if (auto* checked = std::get_if<CheckedProgram>(&result)) {
    out.succeeded = true;
    // Signatures are collected before the next line moves the checked program away, and they read
    // the type table already moved into `out`.
    if (context.with_signatures) out.signatures = collect_signatures(*checked, out.declared_types);
    out.program = std::move(*checked);
  }
  // Diagnostics and spans are handed over whether or not the check succeeded.
  out.diagnostics = std::move(checker.diagnostics);
  out.typed_spans = std::move(checker.typed_spans);
  return out;
}

}  // namespace kiv::check
