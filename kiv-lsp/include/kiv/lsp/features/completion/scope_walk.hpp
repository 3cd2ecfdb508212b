#pragma once
// What the syntax tree tells completion: the bindings visible at the cursor, the
// spans of named type references, and the compact text of a written annotation.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kiv/common/span.hpp"
#include "kiv/parse/syntax.hpp"

namespace kiv::lsp {

struct ScopeBinding {
  std::string name;
  std::optional<std::string> type_text;  // the written annotation
  std::optional<Span> name_span;         // none for a rest element
  bool is_function = false;              // the bound value is a lambda
  friend bool operator==(const ScopeBinding&, const ScopeBinding&) = default;
};

// The whole extent of an expression; the scope walk enters a block, lambda or match
// only when it holds the cursor.
using ExprExtent = std::function<Span(const parse::Expr&)>;

// Appends the bindings `stmt` makes visible at `offset`: all the statements of every
// enclosing block, also those after the cursor.
void bindings_in_stmt(const parse::Stmt& stmt, uint32_t offset, const ExprExtent& extent,
                      std::vector<ScopeBinding>& out);
// The bindings the statement itself declares, without those inside its value:
// all that `bindings_in_stmt` finds when the value does not hold the cursor.
void declared_bindings(const parse::Stmt& stmt, std::vector<ScopeBinding>& out);
void bindings_in_expr(const parse::Expr& expr, uint32_t offset, const ExprExtent& extent,
                      std::vector<ScopeBinding>& out);
void bindings_in_pattern(const parse::Pattern& pattern, const parse::TypeExpr* annotation, bool is_function,
                         std::vector<ScopeBinding>& out);
void bindings_in_subpattern(const parse::Pattern& pattern, std::vector<ScopeBinding>& out);

// The span of the name of every named type reference in annotations, type
// declarations and lambda signatures.
void type_reference_spans(const parse::List<parse::Stmt>& stmts, std::vector<Span>& out);
void type_reference_spans_in_expr(const parse::Expr& expr, std::vector<Span>& out);
void type_reference_spans_in_type(const parse::TypeExpr& type, std::vector<Span>& out);

std::string render_type_expr(const parse::TypeExpr& type);
std::vector<std::string> render_type_exprs(const parse::List<parse::TypeExpr*>& types);

}  // namespace kiv::lsp
