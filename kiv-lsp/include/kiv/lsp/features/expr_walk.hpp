#pragma once
// The one pre-order walk of expression trees that completion, folding and selection
// share: the children of each expression kind, in a fixed order.
#include <vector>

#include "kiv/parse/walk.hpp"

namespace kiv::lsp {

// The expression a `val`, `var`, replace or expression statement carries; null for
// other statements.
inline const parse::Expr* stmt_expr(const parse::Stmt& stmt) { return parse::stmt_value(stmt); }

// Calls `visit` on each direct child of `expr`; does not descend further. Patterns,
// types, parameter defaults and arm guards are not expressions of the walk; a
// block's statements stand for the expressions they carry.
template <class Visit>
void for_each_child_expr(const parse::Expr& expr, Visit&& visit) {
  struct Children {
    Visit& visit;
    void operator()(const parse::Expr& child, parse::ChildRole role) const {
      if (role == parse::ChildRole::Part) visit(child);
    }
    void operator()(const parse::Stmt& stmt) const {
      if (const parse::Expr* value = parse::stmt_value(stmt)) visit(*value);
    }
  };
  parse::for_each_child(expr, Children{visit});
}

// Depth-first pre-order: `visit` sees the expression, then each child's whole subtree.
// The pending expressions are kept on the heap: a chain of calls or operators is a
// tree as deep as the chain is long, and recursing once per level would take the
// stack (and the memory it touches) with it.
template <class Visit>
void walk_expr(Visit& visit, const parse::Expr& root) {
  std::vector<const parse::Expr*> pending{&root};
  std::vector<const parse::Expr*> children;
  while (!pending.empty()) {
    const parse::Expr& expr = *pending.back();
    pending.pop_back();
    visit(expr);
    children.clear();
    for_each_child_expr(expr, [&](const parse::Expr& child) { children.push_back(&child); });
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

}  // namespace kiv::lsp
