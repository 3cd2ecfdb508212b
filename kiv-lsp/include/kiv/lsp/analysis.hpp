#pragma once
// The analysis of one document: lex, parse, resolve imports, check, and the
// diagnostics to publish. One analysis serves every request on a version of a
// document, so it is built once and then only read (see Backend::analysis).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/check/module_check.hpp"
#include "kiv/lsp/check_step.hpp"
#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/import_resolution.hpp"
#include "kiv/lsp/positions.hpp"
#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {

struct ImportBinding {
  std::string local_name;
  std::string module_path;  // as written
  std::optional<std::string> type_text;
};

struct ImportedName {
  std::string name;   // as the module exports it
  std::string local;  // the alias, else the name
};

// One top-level import statement and what it reached.
struct ResolvedImport {
  std::string path;        // as written
  std::string module_key;  // see module_key()
  Span extent;             // the whole statement
  std::vector<ImportedName> names;
  // What the module exports; none when it was not found or failed its check.
  std::shared_ptr<const check::ModuleSignatures> exports;
};

struct Analysis {
  Analysis(std::string text, ParsedText parsed);

  std::string text;
  LineIndex index;    // of `text`
  ParsedText parsed;  // the program and its tokens
  // Typed spans, declared types, the checked program (when the check succeeded).
  check::ModuleCheck check;
  std::vector<ResolvedImport> imports;
  std::vector<ImportBinding> import_bindings;
  // Parser diagnostics, then the checker's when the check failed, then unused imports.
  std::vector<LspDiagnostic> diagnostics;
  std::string base_dir;  // against which the imports were resolved
  std::vector<FileRead> files_read;

  const check::CheckedProgram* checked() const { return check.program ? &*check.program : nullptr; }
  const std::vector<check::TypedSpan>& typed_spans() const { return check.typed_spans; }
};

// Never fails. Imports resolve against `base_dir`; the imported modules' checks are
// kept in and reused from `checks`.
Analysis analyze(std::string_view text, const std::string& base_dir, ModuleChecks& checks);
// The same for a text already parsed (the change path parses once).
Analysis analyze_parsed(std::string text, ParsedText parsed, const std::string& base_dir, ModuleChecks& checks);
// A document analysed on its own: imports resolve against `dir`, else the current
// directory, and no check of a module read from a file is kept for a later analysis.
Analysis analyze(std::string_view text, const std::optional<std::string>& dir);

// Whether analysing the same text against `base_dir` again would give the same
// result: the same base directory, and every file it read (or failed to read) still
// reads the same. Files are looked at through `checks`' record of them.
bool inputs_unchanged(const Analysis& analysis, const std::string& base_dir, ModuleChecks& checks);

// What analysing a module other than the requesting document reads besides its text:
// where the checks of imported modules are kept, and where a module with no
// directory of its own resolves its imports (the workspace root, else ".").
struct AnalysisContext {
  ModuleChecks& checks;
  std::string default_dir = ".";

  std::string base_dir(const std::optional<std::string>& dir) const { return dir.value_or(default_dir); }
  Analysis analyze(std::string_view text, const std::optional<std::string>& dir) const {
    return kiv::lsp::analyze(text, base_dir(dir), checks);
  }
};

// The first occurrence of `word` at or after `from` (characters), when that
// occurrence stands alone; later occurrences are not examined.
std::optional<uint32_t> find_whole_word(std::string_view text, uint32_t from, std::string_view word);
// The same with the text's line index at hand.
std::optional<uint32_t> find_whole_word(const LineIndex& index, std::string_view text, uint32_t from,
                                        std::string_view word);

// Whether `word` occurs in `line` with neither an ASCII letter, digit nor "_" right
// before or after it; every occurrence is tried, overlapping ones too.
bool mentions_whole_word(std::string_view line, std::string_view word);

// Whether an imported name is mentioned as a whole word outside the lines of its
// import statement (`statement`, the statement's extent); comments and strings count.
bool import_name_used(const LineIndex& index, std::string_view text, Span statement, std::string_view local);

// The diagnostics of unused top-level imports (severity hint, tag unnecessary); `index` is the text's.
std::vector<LspDiagnostic> unused_import_diagnostics(const LineIndex& index, std::string_view text,
                                                     const ParsedText& parsed);

}  // namespace kiv::lsp
