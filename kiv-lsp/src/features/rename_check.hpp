#pragma once
// The checks a rename passes before it is offered: the new name is a name, and the
// edited modules check as well as they did before.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/common/span.hpp"
#include "kiv/lsp/check_step.hpp"

namespace kiv::lsp {

// Why the text cannot be a Kiv name; none when it can.
std::optional<std::string> invalid_name_reason(std::string_view name);

// What a rename does to one module.
struct ModuleRewrite {
  std::string shown;               // how a refusal names the module: its path, else its URI
  std::optional<std::string> key;  // its module key; none for a document without a file
  std::string_view text;
  std::string dir;          // against which its imports resolve
  std::vector<Span> spans;  // replaced by the new name; in order, not overlapping
  // Whether the module had no error, when that is known already (the requesting
  // document's analysis tells); a module that had one is not checked again.
  std::optional<bool> clean_before = std::nullopt;
};

// The refusal of a rename that gives an error to a module which had none: the module
// and its first error. Every module reads the others as rewritten; the modules they
// import are checked in `checks`.
std::optional<std::string> rename_breakage(const std::vector<ModuleRewrite>& rewrites, const std::string& new_name,
                                           ModuleChecks& checks);

}  // namespace kiv::lsp
