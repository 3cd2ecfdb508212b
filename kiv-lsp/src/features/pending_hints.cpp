#include "features/pending_hints.hpp"

#include "features/declaration_walk.hpp"

namespace kiv::lsp {
namespace {

using parse::Expr;
using parse::Stmt;

void hint_declared(Span stmt_span, Span name_span, const DeclaredTypes& types, std::vector<PendingHint>& hints) {
  if (auto it = types.find({stmt_span.start, stmt_span.end}); it != types.end())
    hints.push_back({name_span, it->second});
}

void hint_parameters(const Expr::Lambda& lambda, const DeclarationRecords& records, std::vector<PendingHint>& hints) {
  for (const parse::Param& param : lambda.params) {
    auto* binding = param.pattern ? param.pattern->as<parse::Pattern::Binding>() : nullptr;
    if (!param.ty && binding)
      if (const check::TypedSpan* typed = records.find(binding->span)) hints.push_back({binding->span, typed->text});
    if (param.default_value) parameter_type_hints(*param.default_value, records, hints);
  }
}

}  // namespace

DeclarationRecords::DeclarationRecords(const std::vector<check::TypedSpan>& spans) {
  for (const check::TypedSpan& ts : spans) {
    bool own = !ts.decl_span || (ts.decl_span->start == ts.span.start && ts.decl_span->end == ts.span.end);
    if (own) records_.try_emplace({ts.span.start, ts.span.end}, &ts);
  }
}

const check::TypedSpan* DeclarationRecords::find(Span name) const {
  auto it = records_.find({name.start, name.end});
  return it == records_.end() ? nullptr : it->second;
}

void variable_type_hints(const parse::List<Stmt>& stmts, const DeclaredTypes& types, std::vector<PendingHint>& hints) {
  for (const Stmt& stmt : stmts) {
    if (auto* val = stmt.as<Stmt::Val>()) {
      auto* binding = val->pattern ? val->pattern->as<parse::Pattern::Binding>() : nullptr;
      if (!val->ty && binding) hint_declared(val->span, binding->span, types, hints);
      if (val->value) variable_type_hints_in_expr(*val->value, types, hints);
    } else if (auto* var = stmt.as<Stmt::Var>()) {
      if (!var->ty) hint_declared(var->span, var->name_span, types, hints);
      if (var->value) variable_type_hints_in_expr(*var->value, types, hints);
    } else if (auto* e = stmt.as<Stmt::ExprStmt>()) {
      if (e->expr) variable_type_hints_in_expr(*e->expr, types, hints);
    }
  }
}

void variable_type_hints_in_expr(const Expr& expr, const DeclaredTypes& types, std::vector<PendingHint>& hints) {
  if (auto* block = expr.as<Expr::Block>()) {
    variable_type_hints(block->stmts, types, hints);
    if (block->result) variable_type_hints_in_expr(*block->result, types, hints);
    return;
  }
  for_each_declaring_child(expr, Literals::skip,
                           [&](const Expr& child) { variable_type_hints_in_expr(child, types, hints); });
}

void parameter_type_hints(const Expr& expr, const DeclarationRecords& records, std::vector<PendingHint>& hints) {
  if (auto* lambda = expr.as<Expr::Lambda>()) hint_parameters(*lambda, records, hints);
  for_each_declaring_child(expr, Literals::enter,
                           [&](const Expr& child) { parameter_type_hints(child, records, hints); });
}

}  // namespace kiv::lsp
