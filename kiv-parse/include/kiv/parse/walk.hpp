#pragma once

// The one list of what each node kind holds below it. Walks over the tree
// (extents, the server's features, rename, the formatter's anchors) visit a
// node's children through `for_each_child` instead of naming every kind again.

#include <cstdint>
#include <type_traits>

#include "kiv/parse/syntax.hpp"

namespace kiv::parse {

// What an expression child is to its parent, for walks that leave some out.
enum class ChildRole : uint8_t {
  Part,     // an operand, branch, element, argument, body, key or value
  Guard,    // a match arm's guard
  Default,  // a lambda parameter's default value
};

namespace walk_detail {

template <class Visit, class Child>
void offer(Visit& visit, const Child& child) {
  if constexpr (std::is_invocable_v<Visit&, const Child&>) visit(child);
}

template <class Visit>
void offer_expr(Visit& visit, const Expr* child, ChildRole role = ChildRole::Part) {
  if (child) visit(*child, role);
}

template <class Visit>
void offer_pattern(Visit& visit, const Pattern* child) {
  if (child) offer(visit, *child);
}

}  // namespace walk_detail

// Calls `visit` on each direct child of `expr`, in source order, and descends
// no further. Expression children come as `visit(const Expr&, ChildRole)`; a
// block's statements as `visit(const Stmt&)` and the patterns of match arms,
// lambda parameters and type tests as `visit(const Pattern&)`, each only when
// `visit` takes them. Types are not children of the walk.
template <class Visit>
void for_each_child(const Expr& expr, Visit&& visit) {
  using walk_detail::offer;
  using walk_detail::offer_expr;
  using walk_detail::offer_pattern;
  auto all = [&](const List<Expr>& list) {
    for (const Expr& child : list) visit(child, ChildRole::Part);
  };
  expr.visit([&](const auto& n) {
    using T = std::decay_t<decltype(n)>;
    if constexpr (std::is_same_v<T, Expr::InterpString>) {
      for (const StringPart& part : n.parts)
        if (part.kind == StringPart::Kind::Expr) offer_expr(visit, part.expr);
    } else if constexpr (std::is_same_v<T, Expr::Binary> || std::is_same_v<T, Expr::Coalesce>) {
      offer_expr(visit, n.left), offer_expr(visit, n.right);
    } else if constexpr (std::is_same_v<T, Expr::Unary>) {
      offer_expr(visit, n.operand);
    } else if constexpr (std::is_same_v<T, Expr::Call>) {
      offer_expr(visit, n.callee), all(n.args);
    } else if constexpr (std::is_same_v<T, Expr::Member>) {
      offer_expr(visit, n.object);
      if (n.args) all(*n.args);
    } else if constexpr (std::is_same_v<T, Expr::Index>) {
      offer_expr(visit, n.object), offer_expr(visit, n.index);
    } else if constexpr (std::is_same_v<T, Expr::If>) {
      offer_expr(visit, n.condition), offer_expr(visit, n.then_branch), offer_expr(visit, n.else_branch);
    } else if constexpr (std::is_same_v<T, Expr::Match>) {
      offer_expr(visit, n.subject);
      for (const MatchArm& arm : n.arms) {
        offer_pattern(visit, arm.head.pattern);
        offer_expr(visit, arm.guard, ChildRole::Guard);
        offer_expr(visit, arm.body);
      }
    } else if constexpr (std::is_same_v<T, Expr::Block>) {
      for (const Stmt& stmt : n.stmts) offer(visit, stmt);
      offer_expr(visit, n.result);
    } else if constexpr (std::is_same_v<T, Expr::Lambda>) {
      for (const Param& param : n.params) {
        offer_pattern(visit, param.pattern);
        offer_expr(visit, param.default_value, ChildRole::Default);
      }
      offer_expr(visit, n.body);
    } else if constexpr (std::is_same_v<T, Expr::Object>) {
      for (const ObjectField& field : n.fields) offer_expr(visit, field.key), offer_expr(visit, field.value);
    } else if constexpr (std::is_same_v<T, Expr::Array>) {
      for (const ArrayElement& element : n.elements) offer_expr(visit, element.expr);
    } else if constexpr (std::is_same_v<T, Expr::Assign>) {
      offer_expr(visit, n.value);
    } else if constexpr (std::is_same_v<T, Expr::IndexAssign>) {
      offer_expr(visit, n.object), offer_expr(visit, n.index), offer_expr(visit, n.value);
    } else if constexpr (std::is_same_v<T, Expr::Is> || std::is_same_v<T, Expr::Has>) {
      offer_expr(visit, n.value), offer_pattern(visit, n.pattern);
    } else if constexpr (std::is_same_v<T, Expr::Tuple>) {
      all(n.elements);
    }
    // Literals and names hold nothing.
  });
}

// The expression a `val`, `var`, `replace` or expression statement carries;
// null for declarations and imports.
inline const Expr* stmt_value(const Stmt& stmt) {
  if (auto* v = stmt.as<Stmt::Val>()) return v->value;
  if (auto* v = stmt.as<Stmt::Var>()) return v->value;
  if (auto* r = stmt.as<Stmt::Replace>()) return r->value;
  if (auto* e = stmt.as<Stmt::ExprStmt>()) return e->expr;
  return nullptr;
}

}  // namespace kiv::parse
