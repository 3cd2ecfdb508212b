#pragma once
// The one edit that makes a document import a name from a module: the name added to
// the module's existing import, or a new import statement below the others.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/positions.hpp"
#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {

// None when the module's import already binds the name (as name or alias), or when
// that import's "}" is not on its first line. Every edit is an insertion.
std::optional<TextEdit> import_edit(std::string_view text, std::string_view name, std::string_view module_path);

// The same edits for a text already parsed and indexed, as an analysis holds it; its
// imports are read once, so many names cost one pass. Keeps references to the three.
class ImportLayout {
 public:
  ImportLayout(std::string_view text, const ParsedText& parsed, const LineIndex& index);
  std::optional<TextEdit> edit(std::string_view name, std::string_view module_path) const;

 private:
  std::string_view text_;
  const LineIndex& index_;
  std::unordered_map<std::string, const parse::Stmt::Import*> first_import_of_;  // by path as written
  Position new_import_at_{0, 0};
  std::string new_import_prefix_;
};

}  // namespace kiv::lsp
