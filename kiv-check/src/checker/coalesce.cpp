#include <algorithm>

#include "assign.hpp"
#include "check.hpp"
#include "unions.hpp"

namespace kiv::check {

namespace {

bool can_be_null(const Type& t) {
  if (t.is(TypeKind::Null) || t.is_any_val()) return true;
  return t.is(TypeKind::Union) &&
         std::any_of(t.items().begin(), t.items().end(), [](const Type& m) { return m.is(TypeKind::Null); });
}

Diagnostic never_null_error(const Type& left, Span span) {
  return Diagnostic::error(fill_message("left operand of `??` is never null (its type is {})", {left.str()}), span)
      .with_hint(
          "`??` supplies a default only when the left operand can be Null; here it never is, so the default is dead "
          "— drop the `?? …`");
}

Type non_null_part(const Type& left) {
  // Callers have already passed can_be_null, so whatever gets beyond the next two checks is a
  // union with a Null member. Int | String | Null gives Int | String, and a plain Null gives
  // Never.
  if (left.is_any_val()) return left;
  if (left.is(TypeKind::Null)) return Type::never();
  TypeList rest;
  for (const Type& m : left.items())
    if (!m.is(TypeKind::Null)) rest.push_back(m);
  if (rest.empty()) return Type::never();
  Type u = make_union(std::move(rest));
  if (u.is(TypeKind::Union) && u.items().empty()) return Type::never();
  return u;
}

bool takes_expected_type(const parse::Expr& e) {
  using E = parse::Expr;
  return e.is<E::IntLit>() || e.is<E::StringLit>() || e.is<E::If>() || e.is<E::Match>() || e.is<E::Block>() ||
         e.is<E::Lambda>() || e.is<E::Object>() || e.is<E::Array>();
}

// The default against the non-null part first; when that fails, the attempt
// is rolled back entirely (diagnostics, typed spans, consumed streams) and the
// default is inferred on its own.
Checked<TypedExpr> type_default(Checker& c, const parse::Expr& right, const Type& left, const Type& non_null) {
  // An open left type or a bare Null offers no useful expectation, and the remaining expression
  // forms are inferred without one.
  if (left.is_any_val() || non_null.is(TypeKind::Never) || !takes_expected_type(right)) return infer_expr(c, right);
  CheckerSnapshot before = c.snapshot();
  auto first = check_expr(c, right, non_null);
  if (!failed(first)) return first;
  c.restore(before);
  return infer_expr(c, right);
}

Type result_type(const Checker& c, const Type& left, const Type& non_null, const Type& right) {
  if (left.is(TypeKind::Null)) return right;
  if (left.is_any_val()) return make_union({non_null, right});
  unsigned depth = 0;
  // For a left of Int | Null, a default of Int keeps the result Int, while a String default widens
  // it to the union of Int and String.
  if (is_assignable(right, non_null, &c.env, c.stdlib_mode, depth)) return non_null;
  return make_union({non_null, right});
}

}  // namespace

Checked<TypedExpr> infer_coalesce(Checker& c, const parse::Expr::Coalesce& e) {
  auto left = infer_expr(c, *e.left);
  if (failed(left)) return left;
  Type left_ty = std::get<TypedExpr>(left).ty();
  if (!can_be_null(left_ty)) return never_null_error(left_ty, e.left->span());
  Type non_null = non_null_part(left_ty);
  auto right = type_default(c, *e.right, left_ty, non_null);
  if (failed(right)) return right;
  Type ty = result_type(c, left_ty, non_null, std::get<TypedExpr>(right).ty());

  // The temporary is defined after the default has been typed, so the default is checked without
  // it in scope.
  uint64_t id = c.env.define("$coalesce", left_ty, false, std::nullopt);
  Span span = e.span;
  TypedExpr cond(TypedExpr::Binary{Type::boolean(), Box<TypedExpr>(TypedExpr(TypedExpr::Ident{left_ty, id, span})),
                                   Box<TypedExpr>(TypedExpr(TypedExpr::NullLit{span})), span, parse::BinOp::NotEq});
  // The same id is read under two types: the full left type in the test, and the non-null part
  // here, where the test has ruled Null out.
  TypedExpr pick(TypedExpr::If{ty, Box<TypedExpr>(std::move(cond)),
                               Box<TypedExpr>(TypedExpr(TypedExpr::Ident{non_null, id, span})),
                               Box<TypedExpr>(std::get<TypedExpr>(std::move(right))), span});
  TypedExpr::Block block{{}, ty, Box<TypedExpr>(std::move(pick)), span};
  block.stmts.push_back(
      TypedStmt(TypedStmt::Val{std::nullopt, std::get<TypedExpr>(std::move(left)), left_ty, id, span}));
  return TypedExpr(std::move(block));
}

}  // namespace kiv::check
