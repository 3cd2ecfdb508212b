#include "kiv/check/check.hpp"
#include "kiv/check/unions.hpp"
#include "kiv/check/widen.hpp"

namespace kiv::check {

Checked<TypedExpr> infer_block(Checker& c, const parse::Expr::Block& block) {
  std::size_t scopes = c.env.scope_count();
  std::size_t narrowings = c.path_narrowings.size();
  c.env.push_scope();
  register_overloads(c, block.stmts);
  bool saved_tail = c.tail_position;
  c.tail_position = false;
  auto finish = [&] {
    c.env.truncate_scopes(scopes);
    if (c.path_narrowings.size() > narrowings) c.path_narrowings.resize(narrowings);
  };
  TypedExpr::Block out{{}, Type(), Box<TypedExpr>(TypedExpr(TypedExpr::NullLit{block.span})), block.span};
  for (const parse::Stmt& stmt : block.stmts) {
    auto typed = check_stmt(c, stmt);
    if (failed(typed)) {
      c.tail_position = saved_tail;
      finish();
      return std::get<Diagnostic>(std::move(typed));
    }
    out.stmts.push_back(std::get<TypedStmt>(std::move(typed)));
  }
  c.tail_position = saved_tail;
  auto result = infer_expr(c, *block.result);
  finish();
  if (failed(result)) return result;
  out.ty = std::get<TypedExpr>(result).ty();
  out.result = Box<TypedExpr>(std::get<TypedExpr>(std::move(result)));
  return TypedExpr(std::move(out));
}

Checked<TypedExpr> infer_array_literal(Checker& c, const parse::Expr::Array& array) {
  TypedExpr::Array out{{}, {}, Type(), array.span};
  TypeList element_types;
  for (const parse::ArrayElement& el : array.elements) {
    auto typed = infer_expr(c, *el.expr);
    if (failed(typed)) return typed;
    Type t = std::get<TypedExpr>(typed).ty();
    if (el.kind == parse::ArrayElement::Kind::Spread) {
      if (!t.is(TypeKind::Array))
        return Diagnostic::error(fill_message("spread element must be an array, but got `{}`", {t.str()}),
                                 el.expr->span());
      element_types.push_back(t.inner());
      out.spreads.emplace_back(out.elements.size(), std::get<TypedExpr>(std::move(typed)));
      continue;
    }
    element_types.push_back(t);
    out.elements.push_back(std::get<TypedExpr>(std::move(typed)));
  }
  out.ty = Type::array(element_types.empty() ? Type::never() : join_types(drop_empty_arrays(element_types)));
  return TypedExpr(std::move(out));
}

namespace {

Checked<TypedExpr> infer_if_plain(Checker& c, const parse::Expr::If& e) {
  bool saved_tail = c.tail_position;
  c.tail_position = false;
  auto cond = check_expr(c, *e.condition, Type::boolean());
  c.tail_position = saved_tail;
  if (failed(cond)) return cond;
  std::size_t scopes = c.env.scope_count();
  c.env.push_scope();
  auto then_branch = infer_expr(c, *e.then_branch);
  c.env.truncate_scopes(scopes);
  if (failed(then_branch)) return then_branch;
  c.env.push_scope();
  auto else_branch = infer_expr(c, *e.else_branch);
  c.env.truncate_scopes(scopes);
  if (failed(else_branch)) return else_branch;
  Type ty = join_types(drop_empty_arrays({std::get<TypedExpr>(then_branch).ty(), std::get<TypedExpr>(else_branch).ty()}));
  return TypedExpr(TypedExpr::If{ty, Box<TypedExpr>(std::get<TypedExpr>(std::move(cond))),
                                 Box<TypedExpr>(std::get<TypedExpr>(std::move(then_branch))),
                                 Box<TypedExpr>(std::get<TypedExpr>(std::move(else_branch))), e.span});
}

// Infers every child so that names are checked, and answers with a value of any type.
Checked<TypedExpr> infer_children(Checker& c, std::initializer_list<const parse::Expr*> children, Span span) {
  for (const parse::Expr* child : children) {
    if (!child) continue;
    auto typed = infer_expr(c, *child);
    if (failed(typed)) return typed;
  }
  return TypedExpr(TypedExpr::Ident{Type::any_val(), kPlaceholderBindingId, span});
}

}  // namespace

// Kinds whose full rules live elsewhere: their sub-expressions are checked and
// the result is left open, so no false error comes from them.
Checked<TypedExpr> infer_fallback(Checker& c, const parse::Expr& expr) {
  using E = parse::Expr;
  if (const auto* e = expr.as<E::If>()) return infer_if_plain(c, *e);
  if (const auto* e = expr.as<E::Coalesce>()) return infer_children(c, {e->left, e->right}, e->span);
  if (const auto* e = expr.as<E::Is>()) {
    auto r = infer_children(c, {e->value}, e->span);
    if (failed(r)) return r;
    return TypedExpr(TypedExpr::BoolLit{e->span, false});
  }
  if (const auto* e = expr.as<E::Has>()) {
    auto r = infer_children(c, {e->value}, e->span);
    if (failed(r)) return r;
    return TypedExpr(TypedExpr::BoolLit{e->span, false});
  }
  if (const auto* e = expr.as<E::Match>()) return infer_children(c, {e->subject}, e->span);
  return TypedExpr(TypedExpr::Ident{Type::any_val(), kPlaceholderBindingId, expr.span()});
}

}  // namespace kiv::check
