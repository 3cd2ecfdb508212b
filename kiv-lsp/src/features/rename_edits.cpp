#include "kiv/lsp/rename_edits.hpp"

#include <algorithm>
#include <optional>

#include "kiv/lsp/analysis.hpp"
#include "features/import_items.hpp"
#include "kiv/lsp/files.hpp"
#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/positions.hpp"
#include "kiv/parse/walk.hpp"

namespace kiv::lsp {
namespace {

using parse::Expr;
using parse::Stmt;

bool binds(const Expr* expr, std::string_view name) { return expr && expr_binds_name(*expr, name); }
bool binds(const parse::Pattern* pattern, std::string_view name) {
  return pattern && pattern_binds_name(*pattern, name);
}

// Whether the declaring module binds the name anywhere besides its declaration,
// which binds it by definition and counts only for what its value binds.
bool module_shadows(const parse::Program& program, std::string_view name) {
  return std::any_of(program.stmts.begin(), program.stmts.end(), [&](const Stmt& stmt) {
    if (auto* val = stmt.as<Stmt::Val>(); val && binds(val->pattern, name)) return binds(val->value, name);
    if (auto* var = stmt.as<Stmt::Var>(); var && var->name == name) return binds(var->value, name);
    return stmt_binds_name(stmt, name);
  });
}

bool any_statement_binds(const parse::Program& program, std::string_view name) {
  return std::any_of(program.stmts.begin(), program.stmts.end(),
                     [&](const Stmt& s) { return stmt_binds_name(s, name); });
}

uint32_t char_length(std::string_view s) { return byte_to_char_index(s, s.size()); }

bool is_type_declaration(const IndexedModule& module, std::string_view name) {
  return std::any_of(module.type_declarations.begin(), module.type_declarations.end(),
                     [&](const IndexedName& d) { return d.name == name; });
}

// One module a rename reads: the caller's analysis when it is of this very text,
// else parsed and, only when asked, analysed afresh.
class ModuleView {
 public:
  ModuleView(const std::string& key, const IndexedModule& module, const KnownModule& known,
             const AnalysisContext& context)
      : key_(key), module_(module), context_(context) {
    if (known.analysis && known.key == key && known.analysis->text == module.text) analysis_ = known.analysis;
  }
  const parse::Program& program() { return parsed().program; }
  const ParsedText& parsed() {
    if (analysis_) return analysis_->parsed;
    if (!own_parse_) own_parse_.emplace(parse_text(module_.text));
    return *own_parse_;
  }
  const Analysis& analysis() {
    if (!analysis_) analysis_ = &own_analysis_.emplace(context_.analyze(module_.text, parent_dir(key_)));
    return *analysis_;
  }

 private:
  const std::string& key_;
  const IndexedModule& module_;
  const AnalysisContext& context_;
  const Analysis* analysis_ = nullptr;
  std::optional<ParsedText> own_parse_;
  std::optional<Analysis> own_analysis_;
};

void add_tokens(std::vector<KeyedSpan>& out, const std::string& key, std::string_view text, std::string_view name) {
  for (Span s : identifier_token_spans(text, name)) out.push_back({key, s});
}

// The tokens spelled `name` that the checker resolved to the binding `denotes` accepts
// (its declaration span, none for an imported name); a token it did not type is left.
template <class Denotes>
void add_typed_tokens(std::vector<KeyedSpan>& out, const std::string& key, std::string_view text, std::string_view name,
                      const Analysis& analysis, Denotes denotes) {
  const auto& typed = analysis.typed_spans();
  for (Span token : identifier_token_spans(text, name))
    if (std::any_of(typed.begin(), typed.end(),
                    [&](const check::TypedSpan& ts) { return ts.span == token && denotes(ts.decl_span); }))
      out.push_back({key, token});
}

// A module that binds the name again: only the occurrences the checker resolved to the
// export are its own. Type names are not typed spans: a type keeps its declaration alone.
void add_declaring_module(std::vector<KeyedSpan>& out, const ModuleIndex& index, const IndexTarget& target,
                          const IndexedModule& module, const KnownModule& known, const AnalysisContext& context) {
  ModuleView view(target.key, module, known, context);
  if (!module_shadows(view.program(), target.name)) return add_tokens(out, target.key, module.text, target.name);
  auto span = export_span(index, target.key, target.name);
  if (!span) return;
  // A type's recorded span is its keyword: the declared name is the first one after it.
  auto at = find_whole_word(module.text, span->start, target.name);
  if (!at) return;
  Span declaration{0, *at, *at + char_length(target.name)};
  out.push_back({target.key, declaration});
  if (is_type_declaration(module, target.name)) return;
  add_typed_tokens(out, target.key, module.text, target.name, view.analysis(),
                   [&](const std::optional<Span>& decl) { return decl == declaration; });
}

// An aliased import changes only the imported name; a module that binds the name
// itself keeps its own bindings, which the checker tells from the import (imported
// names have no declaration span, the module's own do).
void add_importer(std::vector<KeyedSpan>& out, const std::string& key, const IndexedModule& module,
                  const IndexedImport& import, const KnownModule& known, const AnalysisContext& context) {
  ModuleView view(key, module, known, context);
  bool aliased = import.local != import.name;
  if (!aliased && !any_statement_binds(view.program(), import.name))
    return add_tokens(out, key, module.text, import.name);
  auto item = import_item_span(view.parsed(), import.span, import.name, import.local);
  if (!item) return;
  out.push_back({key, item->name});
  if (aliased) return;
  add_typed_tokens(out, key, module.text, import.name, view.analysis(),
                   [](const std::optional<Span>& decl) { return !decl; });
}

}  // namespace

void collect_identifier_tokens(const lex::LexedSource& lexed, std::span<const lex::Token> tokens, std::string_view name,
                               std::vector<Span>& out) {
  for (const auto& token : tokens) {
    if (token.kind == lex::TokenKind::Ident && lexed.text(token) == name) out.push_back(lexed.span(token));
    if (token.kind != lex::TokenKind::InterpString) continue;
    for (const auto& part : lexed.parts_of(token))
      if (part.kind == lex::InterpPart::Kind::Expr) collect_identifier_tokens(lexed, lexed.tokens_of(part), name, out);
  }
}

std::vector<Span> identifier_token_spans(std::string_view text, std::string_view name) {
  std::vector<Span> out;
  if (name.empty()) return out;
  lex::LexedSource lexed = lex::lex(text, 0);
  collect_identifier_tokens(lexed, lexed.tokens, name, out);
  std::stable_sort(out.begin(), out.end(), span_order);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool pattern_binds_name(const parse::Pattern& pattern, std::string_view name) {
  using P = parse::Pattern;
  if (auto* b = pattern.as<P::Binding>()) return b->name == name;
  if (auto* r = pattern.as<P::Record>())
    return r->rest == name || std::any_of(r->fields.begin(), r->fields.end(),
                                          [&](const parse::ObjectPatternField& f) { return binds(f.pattern, name); });
  if (auto* a = pattern.as<P::Array>())
    return a->rest == name ||
           std::any_of(a->elements.begin(), a->elements.end(), [&](const P* p) { return binds(p, name); });
  return false;
}

bool stmt_binds_name(const parse::Stmt& stmt, std::string_view name) {
  if (auto* val = stmt.as<Stmt::Val>()) return binds(val->pattern, name) || binds(val->value, name);
  if (auto* var = stmt.as<Stmt::Var>()) return var->name == name || binds(var->value, name);
  if (auto* rep = stmt.as<Stmt::Replace>()) return rep->name == name || binds(rep->value, name);
  if (auto* e = stmt.as<Stmt::ExprStmt>()) return binds(e->expr, name);
  return false;
}

bool expr_binds_name(const parse::Expr& expr, std::string_view name) {
  // The indexed object and the index are not searched.
  if (auto* assign = expr.as<Expr::IndexAssign>()) return binds(assign->value, name);
  struct Search {
    std::string_view name;
    bool found = false;
    void operator()(const Expr& e, parse::ChildRole) { found = found || expr_binds_name(e, name); }
    void operator()(const Stmt& s) { found = found || stmt_binds_name(s, name); }
    void operator()(const parse::Pattern& p) { found = found || pattern_binds_name(p, name); }
  };
  Search search{name};
  parse::for_each_child(expr, search);
  return search.found;
}

std::vector<KeyedSpan> cross_module_rename_spans(const ModuleIndex& index, const IndexTarget& target,
                                                 const AnalysisContext& context, const KnownModule& known) {
  std::vector<KeyedSpan> out;
  if (auto def = index.find(target.key); def != index.end())
    add_declaring_module(out, index, target, def->second, known, context);
  for (const auto& [key, module] : index) {
    if (key == target.key || module.is_std) continue;
    for (const auto& import : module.imports)
      if (import.module_key == target.key && import.name == target.name)
        add_importer(out, key, module, import, known, context);
  }
  sort_keyed_spans(out);
  return out;
}

}  // namespace kiv::lsp
