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

// Infers every child so that names are checked, and answers with a value of any type.
Checked<TypedExpr> infer_children(Checker& c, std::initializer_list<const parse::Expr*> children, Span span) {
  for (const parse::Expr* child : children) {
    if (!child) continue;
    auto typed = infer_expr(c, *child);
    if (failed(typed)) return typed;
  }
  return TypedExpr(TypedExpr::Ident{Type::any_val(), kPlaceholderBindingId, span});
}

Checked<TypedExpr> infer_object_plain(Checker& c, const parse::Expr::Object& obj) {
  RecordFields fields;
  TypedExpr::Object out{{}, {}, {}, Type(), obj.span};
  bool closed = true;
  for (const parse::ObjectField& f : obj.fields) {
    auto value = infer_expr(c, *f.value);
    if (failed(value)) return value;
    const auto* key = f.kind == parse::ObjectField::Kind::Field ? f.key->as<parse::Expr::StringLit>() : nullptr;
    if (!key) {
      closed = false;
      continue;
    }
    fields.insert_or_assign(std::string(key->value), std::get<TypedExpr>(value).ty());
    out.fields.emplace_back(std::string(key->value), std::get<TypedExpr>(std::move(value)));
  }
  out.ty = closed ? Type::record(std::move(fields)) : Type::any_val();
  return TypedExpr(std::move(out));
}

}  // namespace

// Kinds whose full rules live elsewhere: their sub-expressions are checked and
// the result is left open, so no false error comes from them.
Checked<TypedExpr> infer_fallback(Checker& c, const parse::Expr& expr) {
  using E = parse::Expr;
  if (const auto* e = expr.as<E::Object>()) return infer_object_plain(c, *e);
  if (const auto* e = expr.as<E::Index>()) return infer_children(c, {e->object, e->index}, e->span);
  if (const auto* e = expr.as<E::IndexAssign>()) return infer_children(c, {e->object, e->index, e->value}, e->span);
  return TypedExpr(TypedExpr::Ident{Type::any_val(), kPlaceholderBindingId, expr.span()});
}

}  // namespace kiv::check
