/*
 * Works out the edit that brings a name from a module into a document. If the module is already
 * imported, the name joins the first import of it; otherwise a new statement goes below the last
 * import. ImportLayout gathers the imports and the insertion point once, so one layout can answer
 * for many names, and import_edit wraps parse, layout and lookup for a single one.
 */
#include "kiv/lsp/features/import_edits.hpp"

#include "features/unicode_trim.hpp"
#include "features/text_scan.hpp"
#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/positions.hpp"

namespace kiv::lsp {
namespace {

// The range is empty, so the text goes in and nothing is replaced.
TextEdit insertion(Position at, std::string text) { return TextEdit{Range{at, at}, std::move(text)}; }

std::string import_statement(std::string_view name, std::string_view module_path) {
  return "import { " + std::string(name) + " } from \"" + std::string(module_path) + "\"\n";
}

std::optional<TextEdit> extend_import(std::string_view text, const LineIndex& index, const parse::Stmt::Import& import,
                                      std::string_view name) {
  // A name already bound, or already taken as an alias in this statement, gives no edit.
  for (const auto& item : import.bindings)
    if (item.name == name || (item.alias && *item.alias == name)) return std::nullopt;
  std::size_t start = index.byte_of(import.span.start);
  std::size_t line_end = text.find('\n', start);
  std::string_view first_line = text.substr(start, line_end == std::string_view::npos ? text.npos : line_end - start);
  std::size_t brace = first_line.find('}');
  // The closing brace has to be on the statement's first line; a list written over several lines
  // is left alone.
  if (brace == std::string_view::npos) return std::nullopt;
  // The name goes right behind the last item and keeps the space before the brace: in "import { A
  // }" this part is "import { A", 10 bytes, and inserting ", B" there gives "import { A, B }".
  std::string_view before = trim_end(first_line.substr(0, brace));
  // The sum is in bytes, but positions are built from character offsets, so it is converted first.
  uint32_t at = index.char_of(start + before.size());
  // An empty list takes the name alone.
  std::string inserted = (before.empty() || before.back() != '{' ? ", " : " ") + std::string(name);
  return insertion(index.position(at), std::move(inserted));
}

}  // namespace

// The table keeps pointers to statements inside parsed, so parsed must outlive the layout.
ImportLayout::ImportLayout(std::string_view text, const ParsedText& parsed, const LineIndex& index)
    : text_(text), index_(index) {
  const parse::Stmt* last_import = nullptr;
  for (const auto& stmt : parsed.program.stmts) {
    auto* import = stmt.as<parse::Stmt::Import>();
    if (!import) continue;
    // try_emplace leaves an existing entry as it is, so the first import of a path is the one that
    // gets extended.
    first_import_of_.try_emplace(std::string(import->path), import);
    last_import = &stmt;
  }
  // With no import, the insertion point and the prefix keep their initial values.
  if (!last_import) return;
  // Below the last import; after its whole extent, so a statement that runs over
  // several lines stays whole.
  uint32_t line = index.line_of(statement_extent(parsed, *last_import).end) + 1;
  if (line <= index.end().line) {
    new_import_at_ = Position{line, 0};
  } else {
    // No line after it: end the last line first instead of gluing two statements.
    new_import_at_ = index.end();
    if (!text.empty() && text.back() != '\n') new_import_prefix_ = "\n";
  }
}

std::optional<TextEdit> ImportLayout::edit(std::string_view name, std::string_view module_path) const {
  // An import of the module settles the answer: if it cannot be extended, the result is none and
  // no second statement is offered.
  if (auto found = first_import_of_.find(std::string(module_path)); found != first_import_of_.end())
    return extend_import(text_, index_, *found->second, name);
  return insertion(new_import_at_, new_import_prefix_ + import_statement(name, module_path));
}

std::optional<TextEdit> import_edit(std::string_view text, std::string_view name, std::string_view module_path) {
  ParsedText parsed = parse_text(text);
  LineIndex index(text);
  return ImportLayout(text, parsed, index).edit(name, module_path);
}

}  // namespace kiv::lsp
