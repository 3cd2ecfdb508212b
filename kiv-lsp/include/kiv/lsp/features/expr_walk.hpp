#pragma once
// Pre-order walks of expression trees with their pending work on the heap, and the
// children of each expression kind in a fixed order (completion, test calls).
#include <algorithm>
#include <cstddef>
#include <cstdint>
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

// Depth-first pre-order: `visit` sees an expression, then the whole subtree of
// each child `children(expr, push)` pushes, in the order pushed. The pending
// expressions are kept on the heap: a chain of calls or operators is a tree as
// deep as the chain is long, and recursing once per level would take the stack
// (and the memory it touches) with it.
template <class Children, class Visit>
void preorder(const parse::Expr& root, Children&& children, Visit&& visit) {
  std::vector<const parse::Expr*> pending{&root};
  while (!pending.empty()) {
    const parse::Expr& expr = *pending.back();
    pending.pop_back();
    visit(expr);
    std::size_t first = pending.size();
    children(expr, [&](const parse::Expr& child) { pending.push_back(&child); });
    std::reverse(pending.begin() + std::ptrdiff_t(first), pending.end());
  }
}

// Pre-order over the children `for_each_child_expr` gives.
template <class Visit>
void walk_expr(Visit& visit, const parse::Expr& root) {
  preorder(
      root, [](const parse::Expr& e, auto&& push) { for_each_child_expr(e, push); }, visit);
}

// A walk over statements and the expressions they carry, in the order a recursive
// walk would take, with its pending work on the heap: a chain of calls or operators
// is a tree as deep as the chain is long. `Derived` has `enter_stmt` and
// `enter_expr` (and `enter_arm` when it pushes match arms), which do their own part
// and push what comes below; what is pushed last is entered first.
template <class Derived>
class StmtExprWalk {
 public:
  void run(const parse::List<parse::Stmt>& stmts) {
    push(stmts);
    drain();
  }
  void run(const parse::Stmt& stmt) {
    tasks_.push_back(task(&stmt, kStmt));
    drain();
  }
  void run(const parse::Expr& expr) {
    push(&expr);
    drain();
  }

 protected:
  void push(const parse::Expr* expr) {
    if (expr) tasks_.push_back(task(expr, kExpr));
  }
  // The statements, to be entered first to last.
  void push(const parse::List<parse::Stmt>& stmts) {
    for (uint32_t i = stmts.size(); i-- > 0;) tasks_.push_back(task(&stmts[i], kStmt));
  }
  // The arms, to be entered first to last.
  void push(const parse::List<parse::MatchArm>& arms) {
    for (uint32_t i = arms.size(); i-- > 0;) tasks_.push_back(task(&arms[i], kArm));
  }
  // What was pushed since `mark()`, turned around: entered in the order pushed.
  std::size_t mark() const { return tasks_.size(); }
  void enter_in_pushed_order(std::size_t since) { std::reverse(tasks_.begin() + std::ptrdiff_t(since), tasks_.end()); }

  void enter_arm(const parse::MatchArm&) {}  // for walks that push no arms

 private:
  // A task is the node's address with its kind in the low bits its alignment
  // leaves clear: a chain leaves one pending task per level, so they are kept
  // to one word.
  using Task = uintptr_t;
  static constexpr Task kStmt = 0, kExpr = 1, kArm = 2, kKind = 3;
  static_assert(alignof(parse::Stmt) > kKind && alignof(parse::Expr) > kKind && alignof(parse::MatchArm) > kKind);

  static Task task(const void* node, Task kind) { return reinterpret_cast<Task>(node) | kind; }
  template <class Node>
  static const Node& node(Task t) {
    return *reinterpret_cast<const Node*>(t & ~kKind);
  }

  void drain() {
    auto& derived = *static_cast<Derived*>(this);
    while (!tasks_.empty()) {
      Task t = tasks_.back();
      tasks_.pop_back();
      switch (t & kKind) {
        case kStmt: derived.enter_stmt(node<parse::Stmt>(t)); break;
        case kExpr: derived.enter_expr(node<parse::Expr>(t)); break;
        default: derived.enter_arm(node<parse::MatchArm>(t)); break;
      }
    }
  }

  std::vector<Task> tasks_;
};

}  // namespace kiv::lsp
