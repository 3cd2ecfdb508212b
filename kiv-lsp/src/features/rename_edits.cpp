#include "kiv/lsp/rename_edits.hpp"

#include <algorithm>
#include <optional>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/positions.hpp"

namespace kiv::lsp {
namespace {

using parse::Expr;
using parse::Stmt;

bool binds(const Expr* expr, std::string_view name) { return expr && expr_binds_name(*expr, name); }
bool binds(const parse::Pattern* pattern, std::string_view name) {
  return pattern && pattern_binds_name(*pattern, name);
}

bool list_binds(const parse::List<Expr>& exprs, std::string_view name) {
  return std::any_of(exprs.begin(), exprs.end(), [&](const Expr& e) { return expr_binds_name(e, name); });
}

bool arm_binds(const parse::MatchArm& arm, std::string_view name) {
  return binds(arm.head.pattern, name) || binds(arm.guard, name) || binds(arm.body, name);
}

bool param_binds(const parse::Param& param, std::string_view name) {
  return binds(param.pattern, name) || binds(param.default_value, name);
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

// The name as a whole word at or after `from`, when its first occurrence there is one.
void add_name_at(std::vector<KeyedSpan>& out, const std::string& key, std::string_view text, uint32_t from,
                 std::string_view name) {
  if (auto at = find_whole_word(text, from, name)) out.push_back({key, {0, *at, *at + char_length(name)}});
}

void add_tokens(std::vector<KeyedSpan>& out, const std::string& key, std::string_view text, std::string_view name) {
  for (Span s : identifier_token_spans(text, name)) out.push_back({key, s});
}

// The module's syntax tree: the caller's when it parsed this very text, else a fresh parse.
class ModuleProgram {
 public:
  ModuleProgram(const std::string& key, const IndexedModule& module, const ParsedModule& known) {
    if (known.parsed && known.key == key && known.text == module.text) program_ = &known.parsed->program;
    else program_ = &own_.emplace(parse_text(module.text)).program;
  }
  const parse::Program& operator*() const { return *program_; }

 private:
  std::optional<ParsedText> own_;
  const parse::Program* program_;
};

void add_declaring_module(std::vector<KeyedSpan>& out, const ModuleIndex& index, const IndexTarget& target,
                          const IndexedModule& module, const ParsedModule& known) {
  if (!module_shadows(*ModuleProgram(target.key, module, known), target.name))
    return add_tokens(out, target.key, module.text, target.name);
  // A type's recorded span is its keyword: the edit covers only the name after it.
  if (auto span = export_span(index, target.key, target.name))
    add_name_at(out, target.key, module.text, span->start, target.name);
}

void add_importer(std::vector<KeyedSpan>& out, const std::string& key, const IndexedModule& module,
                  const IndexedImport& import, const ParsedModule& known) {
  bool single_edit =
      import.local != import.name || any_statement_binds(*ModuleProgram(key, module, known), import.name);
  if (single_edit)
    add_name_at(out, key, module.text, import.span.start, import.name);
  else
    add_tokens(out, key, module.text, import.name);
}

}  // namespace

void collect_identifier_tokens(const lex::LexedSource& lexed, std::span<const lex::Token> tokens,
                               std::string_view name, std::vector<Span>& out) {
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
    return r->rest == name || std::any_of(r->fields.begin(), r->fields.end(), [&](const parse::ObjectPatternField& f) {
             return binds(f.pattern, name);
           });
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
  return expr.visit(
      [&](const auto& node) -> bool {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, Expr::InterpString>) {
          return std::any_of(node.parts.begin(), node.parts.end(),
                             [&](const parse::StringPart& p) { return binds(p.expr, name); });
        } else if constexpr (std::is_same_v<T, Expr::Binary> || std::is_same_v<T, Expr::Coalesce>) {
          return binds(node.left, name) || binds(node.right, name);
        } else if constexpr (std::is_same_v<T, Expr::Unary>) {
          return binds(node.operand, name);
        } else if constexpr (std::is_same_v<T, Expr::Call>) {
          return binds(node.callee, name) || list_binds(node.args, name);
        } else if constexpr (std::is_same_v<T, Expr::Member>) {
          return binds(node.object, name) || (node.args && list_binds(*node.args, name));
        } else if constexpr (std::is_same_v<T, Expr::Index>) {
          return binds(node.object, name) || binds(node.index, name);
        } else if constexpr (std::is_same_v<T, Expr::If>) {
          return binds(node.condition, name) || binds(node.then_branch, name) || binds(node.else_branch, name);
        } else if constexpr (std::is_same_v<T, Expr::Match>) {
          return binds(node.subject, name) ||
                 std::any_of(node.arms.begin(), node.arms.end(), [&](const parse::MatchArm& a) { return arm_binds(a, name); });
        } else if constexpr (std::is_same_v<T, Expr::Block>) {
          return std::any_of(node.stmts.begin(), node.stmts.end(), [&](const Stmt& s) { return stmt_binds_name(s, name); }) ||
                 binds(node.result, name);
        } else if constexpr (std::is_same_v<T, Expr::Lambda>) {
          return std::any_of(node.params.begin(), node.params.end(), [&](const parse::Param& p) { return param_binds(p, name); }) ||
                 binds(node.body, name);
        } else if constexpr (std::is_same_v<T, Expr::Object>) {
          return std::any_of(node.fields.begin(), node.fields.end(), [&](const parse::ObjectField& f) {
            return binds(f.key, name) || binds(f.value, name);
          });
        } else if constexpr (std::is_same_v<T, Expr::Array>) {
          return std::any_of(node.elements.begin(), node.elements.end(),
                             [&](const parse::ArrayElement& e) { return binds(e.expr, name); });
        } else if constexpr (std::is_same_v<T, Expr::Assign>) {
          return binds(node.value, name);
        } else if constexpr (std::is_same_v<T, Expr::IndexAssign>) {
          return binds(node.value, name);  // the indexed object and the index are not searched
        } else if constexpr (std::is_same_v<T, Expr::Is> || std::is_same_v<T, Expr::Has>) {
          return binds(node.pattern, name) || binds(node.value, name);
        } else if constexpr (std::is_same_v<T, Expr::Tuple>) {
          return list_binds(node.elements, name);
        } else {
          return false;  // literals and identifiers
        }
      });
}

std::vector<KeyedSpan> cross_module_rename_spans(const ModuleIndex& index, const IndexTarget& target,
                                                 const ParsedModule& known) {
  std::vector<KeyedSpan> out;
  if (auto def = index.find(target.key); def != index.end())
    add_declaring_module(out, index, target, def->second, known);
  for (const auto& [key, module] : index) {
    if (key == target.key || module.is_std) continue;
    for (const auto& import : module.imports)
      if (import.module_key == target.key && import.name == target.name) add_importer(out, key, module, import, known);
  }
  sort_keyed_spans(out);
  return out;
}

}  // namespace kiv::lsp
