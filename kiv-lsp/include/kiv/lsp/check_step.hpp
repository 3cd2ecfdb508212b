#pragma once
// The type-checking step of the analysis: resolves and checks the program's
// imports, then checks the program against their signatures.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/common/diagnostic.hpp"
#include "kiv/parse/program.hpp"

namespace kiv::lsp {

struct CheckOutcome {
  bool succeeded = true;
  std::vector<Diagnostic> diagnostics;  // all of the checker's, when it failed
  // The rendered type of a name as the module under that written path exports it.
  std::function<std::optional<std::string>(std::string_view path, std::string_view name)> imported_type_text =
      [](std::string_view, std::string_view) { return std::optional<std::string>(); };
};

CheckOutcome check_document(const parse::Program& program, const std::string& base_dir);

}  // namespace kiv::lsp
