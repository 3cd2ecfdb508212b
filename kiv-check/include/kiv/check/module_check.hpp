#pragma once

// The one way to type-check a module from outside the checker: a parsed module
// and what it may see of other modules in, everything callers read out.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kiv/check/ordered_map.hpp"
#include "kiv/check/program.hpp"
#include "kiv/check/type_table.hpp"
#include "kiv/check/typed.hpp"
#include "kiv/common/diagnostic.hpp"
#include "kiv/parse/program.hpp"

namespace kiv::check {

// A module the checked one imports, as the import statement writes its path.
struct VisibleModule {
  std::shared_ptr<const ModuleSignatures> signatures;
  // Held to its export list: importing a name it does not export is an error.
  bool exports_listed = false;
};

struct ModuleContext {
  std::unordered_map<std::string, VisibleModule> modules;  // by path as written
  // Imported overload sets; a module being resolved sees only single signatures.
  bool with_overloads = true;
  // Whether to collect the signatures importers read; a check whose result no
  // importer reads (an open document's) spares itself the work.
  bool with_signatures = true;
  bool stdlib_mode = false;
  bool allow_intrinsics = false;
};

struct ModuleCheck {
  bool succeeded = false;                 // no diagnostic of severity error
  std::vector<Diagnostic> diagnostics;    // errors and warnings, in report order
  std::vector<TypedSpan> typed_spans;     // as recorded, whether or not the check succeeded
  TypeTable declared_types;               // the same table as signatures.types when it succeeded
  std::optional<CheckedProgram> program;  // when it succeeded
  ModuleSignatures signatures;            // what the module gives its importers; empty on failure or unasked
};

ModuleCheck check_module(const parse::Program& program, const ModuleContext& context);

}  // namespace kiv::check
