#pragma once
// The analysis of one document: lex, parse, resolve imports, check, and the
// diagnostics to publish.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {

struct ImportBinding {
  std::string local_name;
  std::string module_path;  // as written
  std::optional<std::string> type_text;
};

struct Analysis {
  // Parser diagnostics, then the checker's when the check failed, then unused imports.
  std::vector<LspDiagnostic> diagnostics;
  std::vector<ImportBinding> import_bindings;
  ParsedText parsed;
  bool checked = false;  // the check ran and reported no error
};

// Never fails; takes only the brief read lock of the workspace root.
Analysis analyze(std::string_view text, const std::optional<std::string>& dir);

// The first occurrence of `word` at or after `from` (characters), when that
// occurrence stands alone; later occurrences are not examined.
std::optional<uint32_t> find_whole_word(std::string_view text, uint32_t from, std::string_view word);

// The diagnostics of unused top-level imports (severity hint, tag unnecessary).
std::vector<LspDiagnostic> unused_import_diagnostics(std::string_view text, const ParsedText& parsed);

}  // namespace kiv::lsp
