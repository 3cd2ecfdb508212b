#pragma once
// The walks behind inlay hints and semantic tokens: from the statements that carry
// an expression into the expressions that can declare names (blocks and lambdas).
#include <algorithm>
#include <vector>

#include "kiv/lsp/features/expr_walk.hpp"
#include "kiv/parse/syntax.hpp"

namespace kiv::lsp {

// The initializer of a `val` or `var`, or the expression of an expression statement;
// null for every other statement (replace statements included).
inline const parse::Expr* declaration_expr(const parse::Stmt& stmt) {
  using S = parse::Stmt;
  if (auto* v = stmt.as<S::Val>()) return v->value;
  if (auto* v = stmt.as<S::Var>()) return v->value;
  if (auto* e = stmt.as<S::ExprStmt>()) return e->expr;
  return nullptr;
}

// Whether the walk also enters object and array literals.
enum class Literals : bool { skip, enter };

// Calls `visit` on each child that the walks enter, in source order: operands,
// callee then arguments, a method call's object then arguments, the parts of an if,
// a match's subject then each arm's guard and body, a block's statement expressions
// then its result, a lambda's body (not its parameter defaults), an assigned value. Index, coalescing, is/has,
// interpolated strings, index assignments and tuples are never entered.
template <class Visit>
void for_each_declaring_child(const parse::Expr& expr, Literals literals, Visit&& visit) {
  using E = parse::Expr;
  auto one = [&](const E* child) {
    if (child) visit(*child);
  };
  if (auto* b = expr.as<E::Binary>()) {
    one(b->left), one(b->right);
  } else if (auto* u = expr.as<E::Unary>()) {
    one(u->operand);
  } else if (auto* call = expr.as<E::Call>()) {
    one(call->callee);
    for (const E& arg : call->args) visit(arg);
  } else if (auto* m = expr.as<E::Member>()) {
    one(m->object);
    if (m->args)
      for (const E& arg : *m->args) visit(arg);
  } else if (auto* f = expr.as<E::If>()) {
    one(f->condition), one(f->then_branch), one(f->else_branch);
  } else if (auto* match = expr.as<E::Match>()) {
    one(match->subject);
    for (const auto& arm : match->arms) one(arm.guard), one(arm.body);
  } else if (auto* block = expr.as<E::Block>()) {
    for (const parse::Stmt& stmt : block->stmts) one(declaration_expr(stmt));
    one(block->result);
  } else if (auto* lambda = expr.as<E::Lambda>()) {
    one(lambda->body);
  } else if (auto* assign = expr.as<E::Assign>()) {
    one(assign->value);
  } else if (literals == Literals::skip) {
    return;
  } else if (auto* object = expr.as<E::Object>()) {
    for (const auto& field : object->fields) one(field.value);
  } else if (auto* array = expr.as<E::Array>()) {
    for (const auto& element : array->elements) one(element.expr);
  }
}

// Depth-first pre-order over what `for_each_declaring_child` enters: `visit` sees an
// expression, then each entered child's whole subtree, in source order. Pending
// expressions wait on the heap: a chain of calls or operators is as deep as it is long.
template <class Visit>
void walk_declaring(const parse::Expr& root, Literals literals, Visit&& visit) {
  preorder(
      root, [literals](const parse::Expr& e, auto&& push) { for_each_declaring_child(e, literals, push); }, visit);
}

}  // namespace kiv::lsp
