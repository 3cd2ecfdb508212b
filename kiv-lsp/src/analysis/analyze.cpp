/*
 * Turns a document's text into an Analysis: its parse, its check against the modules it imports,
 * its diagnostics and its imports. Both analyze overloads end in analyze_parsed, which runs
 * check_document and then joins the results to the parsed imports. The files read on the way are
 * kept with their digests, so that inputs_unchanged can later tell whether the result still holds.
 */
#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/check_step.hpp"
#include "kiv/lsp/module_key.hpp"

namespace kiv::lsp {
namespace {

// None when the module has no recorded exports or exports no value of that name; a name found only
// among its types gives none too.
std::optional<std::string> exported_type_text(const ResolvedImport& import, const std::string& name) {
  if (!import.exports) return std::nullopt;
  auto value = import.exports->values.find(name);
  if (value == import.exports->values.end()) return std::nullopt;
  return value->second.str();
}

void record_imports(Analysis& out, const DocumentCheck& checked) {
  for (const auto& stmt : out.parsed.program.stmts) {
    auto* import = stmt.as<parse::Stmt::Import>();
    if (!import) continue;
    ResolvedImport resolved;
    resolved.path = std::string(import->path);
    resolved.module_key = module_key(import->path, out.base_dir);
    resolved.extent = statement_extent(out.parsed, stmt);
    // A module whose own check failed is absent here, so its exports stay null and its names get
    // no type.
    if (auto module = checked.modules.find(resolved.module_key); module != checked.modules.end())
      resolved.exports = module->second;
    for (const auto& item : import->bindings) {
      // An item `a` with alias `b` is bound as `b`, but its type is looked up under `a`.
      ImportedName name{std::string(item.name), std::string(item.alias ? *item.alias : item.name)};
      out.import_bindings.push_back({name.local, resolved.path, exported_type_text(resolved, name.name)});
      resolved.names.push_back(std::move(name));
    }
    out.imports.push_back(std::move(resolved));
  }
}

}  // namespace

Analysis::Analysis(std::string text_in, ParsedText parsed_in)
    : text(std::move(text_in)), index(text), parsed(std::move(parsed_in)) {}

Analysis analyze(std::string_view text, const std::string& base_dir, ModuleChecks& checks) {
  return analyze_parsed(std::string(text), parse_text(text), base_dir, checks);
}

// The checks live only for this call, and a missing directory means ".".
Analysis analyze(std::string_view text, const std::optional<std::string>& dir) {
  ModuleChecks checks;
  return analyze(text, dir.value_or("."), checks);
}

Analysis analyze_parsed(std::string text, ParsedText parsed, const std::string& base_dir, ModuleChecks& checks) {
  Analysis out(std::move(text), std::move(parsed));
  for (const auto& d : out.parsed.diagnostics) out.diagnostics.push_back(to_lsp_diagnostic(out.index, d));

  out.base_dir = base_dir;
  DocumentCheck checked = check_document(out.parsed.program, out.base_dir, false, checks);
  // The checker's diagnostics are passed on only when the check failed.
  if (!checked.check.succeeded)
    for (const auto& d : checked.check.diagnostics) out.diagnostics.push_back(to_lsp_diagnostic(out.index, d));

  for (auto& d : unused_import_diagnostics(out.index, out.text, out.parsed)) out.diagnostics.push_back(std::move(d));
  record_imports(out, checked);
  out.check = std::move(checked.check);
  out.files_read = std::move(checked.files_read);
  return out;
}

// The document's own text is not compared; only the directory and the files read are.
bool inputs_unchanged(const Analysis& analysis, const std::string& base_dir, ModuleChecks& checks) {
  if (analysis.base_dir != base_dir) return false;
  for (const auto& read : analysis.files_read)
    if (current_digest(read.path, checks.disk()) != read.digest) return false;
  return true;
}

}  // namespace kiv::lsp
