/*
 * Builds the list of values that a set of modules exports, each with its module path and type
 * text. Each source is parsed and checked on its own; names come from the parse tree, which knows
 * what is exported, and types from the checked tree. Only names found in both make an entry.
 */
#include "kiv/lsp/features/prelude.hpp"

#include "kiv/lsp/check_step.hpp"
#include "kiv/lsp/front_end.hpp"

namespace kiv::lsp {
namespace {

std::set<std::string> exported_value_names(const parse::Program& program) {
  std::set<std::string> names;
  for (const auto& stmt : program.stmts) {
    if (auto* val = stmt.as<parse::Stmt::Val>(); val && val->exported && val->pattern)
      pattern_names(*val->pattern, names);
    else if (auto* var = stmt.as<parse::Stmt::Var>(); var && var->exported) names.insert(std::string(var->name));
  }
  return names;
}

void append_module_entries(std::string_view path, std::string_view text, std::vector<PreludeEntry>& out) {
  ParsedText parsed = parse_text(text);
  // Each module resolves its own imports from scratch.
  DocumentCheck result = check_document(parsed.program, ".", true);
  const auto& checked = result.check.program;
  // A module that fails its check adds no entries, and the modules after it are still read.
  if (!result.check.succeeded || !checked) return;
  std::set<std::string> exported = exported_value_names(parsed.program);
  for (auto& [name, type] : named_value_types(checked->stmts)) {
    // An exported name with a leading underscore, such as `_x`, is left out too.
    if (!exported.count(name) || (!name.empty() && name.front() == '_')) continue;
    out.push_back(PreludeEntry{name, std::string(path), type.str()});
  }
}

}  // namespace

// Adds the names a pattern binds, recursing through records and arrays. A record's field names are
// not added themselves, only what their patterns bind, plus the rest name.
void pattern_names(const parse::Pattern& pattern, std::set<std::string>& names) {
  using P = parse::Pattern;
  if (auto* binding = pattern.as<P::Binding>()) {
    names.insert(std::string(binding->name));
  } else if (auto* record = pattern.as<P::Record>()) {
    for (const auto& field : record->fields)
      if (field.pattern) pattern_names(*field.pattern, names);
    if (record->rest) names.insert(std::string(*record->rest));
  } else if (auto* array = pattern.as<P::Array>()) {
    for (const P* element : array->elements)
      if (element) pattern_names(*element, names);
    if (array->rest) names.insert(std::string(*array->rest));
  }
}

std::vector<std::pair<std::string, check::Type>> named_value_types(const std::vector<check::TypedStmt>& stmts) {
  std::vector<std::pair<std::string, check::Type>> out;
  // Other statement kinds and nameless Val nodes are passed over.
  for (const auto& stmt : stmts)
    if (auto* val = std::get_if<check::TypedStmt::Val>(&stmt.node); val && val->name)
      out.emplace_back(*val->name, val->ty);
  return out;
}

std::vector<PreludeEntry> build_prelude(const std::vector<std::string_view>& paths, const ModuleSourceLookup& source) {
  std::vector<PreludeEntry> out;
  // A path without a source is skipped; entries follow the order of `paths`, then of the
  // statements.
  for (std::string_view path : paths)
    if (auto text = source(path)) append_module_entries(path, *text, out);
  return out;
}

}  // namespace kiv::lsp
