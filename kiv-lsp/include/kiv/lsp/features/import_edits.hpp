#pragma once
// The one edit that makes a document import a name from a module: the name added to
// the module's existing import, or a new import statement below the others.
#include <optional>
#include <string>
#include <string_view>

#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {

// None when the module's import already binds the name (as name or alias), or when
// that import's "}" is not on its first line. Every edit is an insertion.
std::optional<TextEdit> import_edit(std::string_view text, std::string_view name, std::string_view module_path);

}  // namespace kiv::lsp
