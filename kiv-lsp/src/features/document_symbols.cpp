/*
 * Lists the top-level declarations of a document as a flat list of symbols in source order. Each
 * statement is reduced to a name, a kind and the span of the name, and these spans become line
 * ranges. Statements that declare no single name, such as imports, are skipped.
 */
#include "kiv/lsp/document_symbols.hpp"

namespace kiv::lsp {
namespace {

struct Declared {
  std::string_view name;
  SymbolKind kind;
  Span name_span;
};

std::optional<Declared> declared(const parse::Stmt& stmt) {
  using parse::Stmt;
  if (auto* val = stmt.as<Stmt::Val>()) {
    auto* binding = val->pattern ? val->pattern->as<parse::Pattern::Binding>() : nullptr;
    if (!binding) return std::nullopt;  // destructuring
    // Goes by the form of the value: a val holding a lambda is a function, while a val that merely
    // names another function stays a variable.
    bool function = val->value && val->value->is<parse::Expr::Lambda>();
    return Declared{binding->name, function ? SymbolKind::function : SymbolKind::variable, binding->span};
  }
  if (auto* var = stmt.as<Stmt::Var>()) return Declared{var->name, SymbolKind::variable, var->name_span};
  if (auto* type = stmt.as<Stmt::TypeDecl>()) return Declared{type->name, SymbolKind::class_, type->span};
  return std::nullopt;
}

}  // namespace

std::vector<DocumentSymbol> document_symbols(const ParsedText& parsed, const LineIndex& lines) {
  std::vector<DocumentSymbol> out;
  for (const auto& stmt : parsed.program.stmts) {
    auto decl = declared(stmt);
    if (!decl) continue;
    Span range = stmt.span();
    // The selection must lie inside the range.
    bool inside = decl->name_span.start >= range.start && decl->name_span.end <= range.end;
    DocumentSymbol symbol;
    symbol.name = std::string(decl->name);
    symbol.kind = decl->kind;
    symbol.range = lines.range(range);
    // A name span of 4 to 9 in a statement of 0 to 8 sticks out, so the whole statement is
    // selected instead.
    symbol.selection_range = lines.range(inside ? decl->name_span : range);
    out.push_back(std::move(symbol));
  }
  return out;
}

}  // namespace kiv::lsp
