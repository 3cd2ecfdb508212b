#pragma once
// The one pre-order walk of expression trees that completion, folding and selection
// share: the children of each expression kind, in a fixed order.
#include "kiv/parse/syntax.hpp"

namespace kiv::lsp {

// The expression a `val`, `var`, replace or expression statement carries; null for
// other statements.
inline const parse::Expr* stmt_expr(const parse::Stmt& stmt) {
  using S = parse::Stmt;
  if (auto* v = stmt.as<S::Val>()) return v->value;
  if (auto* v = stmt.as<S::Var>()) return v->value;
  if (auto* r = stmt.as<S::Replace>()) return r->value;
  if (auto* e = stmt.as<S::ExprStmt>()) return e->expr;
  return nullptr;
}

// Calls `visit` on each direct child of `expr`; does not descend further. Patterns,
// types, parameter defaults and arm guards are not expressions of the walk.
template <class Visit>
void for_each_child_expr(const parse::Expr& expr, Visit&& visit) {
  using E = parse::Expr;
  auto one = [&](const E* child) {
    if (child) visit(*child);
  };
  auto all = [&](const parse::List<E>& list) {
    for (const E& child : list) visit(child);
  };
  if (auto* s = expr.as<E::InterpString>()) {
    for (const auto& part : s->parts)
      if (part.kind == parse::StringPart::Kind::Expr) one(part.expr);
  } else if (auto* b = expr.as<E::Binary>()) {
    one(b->left), one(b->right);
  } else if (auto* c = expr.as<E::Coalesce>()) {
    one(c->left), one(c->right);
  } else if (auto* i = expr.as<E::Index>()) {
    one(i->object), one(i->index);
  } else if (auto* u = expr.as<E::Unary>()) {
    one(u->operand);
  } else if (auto* is = expr.as<E::Is>()) {
    one(is->value);
  } else if (auto* has = expr.as<E::Has>()) {
    one(has->value);
  } else if (auto* call = expr.as<E::Call>()) {
    one(call->callee), all(call->args);
  } else if (auto* m = expr.as<E::Member>()) {
    one(m->object);
    if (m->args) all(*m->args);
  } else if (auto* f = expr.as<E::If>()) {
    one(f->condition), one(f->then_branch), one(f->else_branch);
  } else if (auto* ia = expr.as<E::IndexAssign>()) {
    one(ia->object), one(ia->index), one(ia->value);
  } else if (auto* match = expr.as<E::Match>()) {
    one(match->subject);
    for (const auto& arm : match->arms) one(arm.body);
  } else if (auto* block = expr.as<E::Block>()) {
    for (const auto& stmt : block->stmts) one(stmt_expr(stmt));
    one(block->result);
  } else if (auto* lambda = expr.as<E::Lambda>()) {
    one(lambda->body);
  } else if (auto* object = expr.as<E::Object>()) {
    for (const auto& field : object->fields) {
      if (field.kind == parse::ObjectField::Kind::Field) one(field.key);
      one(field.value);
    }
  } else if (auto* array = expr.as<E::Array>()) {
    for (const auto& element : array->elements) one(element.expr);
  } else if (auto* assign = expr.as<E::Assign>()) {
    one(assign->value);
  } else if (auto* tuple = expr.as<E::Tuple>()) {
    all(tuple->elements);
  }
}

// Depth-first pre-order: `visit` sees the expression, then each child's whole subtree.
template <class Visit>
void walk_expr(Visit& visit, const parse::Expr& expr) {
  visit(expr);
  for_each_child_expr(expr, [&](const parse::Expr& child) { walk_expr(visit, child); });
}

}  // namespace kiv::lsp
