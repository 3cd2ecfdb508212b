#include "kiv/parse/extent.hpp"

#include <algorithm>
#include <cstdint>

#include "kiv/common/plain_vector.hpp"
#include "kiv/parse/walk.hpp"

namespace kiv::parse {
namespace {

// Widens by nothing: the start of a union that may stay empty.
constexpr Span kNoWidening{0, UINT32_MAX, 0};

void widen_by(Span& extent, Span part) {
  if (part.start == 0 && part.end == 0) return;  // no span of its own
  extent.start = std::min(extent.start, part.start);
  extent.end = std::max(extent.end, part.end);
}

// Calls `on_expr(child, walked)` on each expression whose extent widens
// `expr`'s, `walked` telling whether the walk over parts enters it, and
// `on_span` with the spans of the patterns and statements it holds (a literal
// pattern counts as its value's expression).
template <class OnExpr, class OnSpan>
void for_each_part(const Expr& expr, OnExpr&& on_expr, OnSpan&& on_span) {
  auto on_stmt = [&](const Stmt& s) {
    if (const Expr* value = stmt_value(s)) on_expr(*value, true);
    on_span(s.span());
  };
  auto on_pattern = [&](const Pattern& p) {
    if (auto* literal = p.as<Pattern::Literal>()) {
      if (literal->value) on_expr(*literal->value, false);
    } else {
      on_span(p.span());
    }
  };
  struct Visit {
    OnExpr& on_expr;
    decltype(on_stmt)& stmt;
    decltype(on_pattern)& pattern;
    void operator()(const Expr& e, ChildRole role) const { on_expr(e, role == ChildRole::Part); }
    void operator()(const Stmt& s) const { stmt(s); }
    void operator()(const Pattern& p) const { pattern(p); }
  };
  for_each_child(expr, Visit{on_expr, on_stmt, on_pattern});
}

// The extent of `expr` from those of its children, handed over by `child_extent`
// in any order.
template <class ChildExtent>
Span extent_over(const Expr& expr, ChildExtent&& child_extent) {
  Span extent = kNoWidening;
  widen_by(extent, expr.full_span());
  for_each_part(
      expr, [&](const Expr& e, bool) { widen_by(extent, child_extent(e)); },
      [&](Span part) { widen_by(extent, part); });
  return extent.start <= extent.end ? extent : expr.full_span();
}

}  // namespace

Span Extents::of(const Expr& expr) {
  if (auto it = known_.find(&expr); it != known_.end()) return it->second;
  stack_.push_back({&expr, false});
  while (!stack_.empty()) {
    Pending top = stack_.back();
    stack_.pop_back();
    if (!top.expanded) {
      if (known_.contains(top.expr)) continue;
      stack_.push_back({top.expr, true});
      for_each_part(
          *top.expr,
          [&](const Expr& e, bool) {
            stack_.push_back({&e, false});
          },
          [](Span) {});
      continue;
    }
    known_.emplace(top.expr, extent_over(*top.expr, [&](const Expr& e) { return known_.at(&e); }));
  }
  return known_.at(&expr);
}

Span full_extent(const Expr& expr) { return Extents().of(expr); }

void for_each_part_extent(const Expr& root, const std::function<void(const Expr&, Span, uint32_t)>& visit) {
  // A pending expression is its address with two flags in the bits its alignment
  // leaves clear: whether its children are pending or done already, and whether
  // the walk over parts reaches it. A chain is as deep as it is long, so nothing
  // else is kept per level: an expression's place in the pre-order comes from
  // its place among the finished ones, the size of its reached subtree and the
  // number of reached expressions above it.
  constexpr uintptr_t kExpanded = 1, kWalked = 2;
  static_assert(alignof(Expr) >= 4);
  struct Done {
    NodeSpan extent;
    uint32_t reached;  // the expressions of its subtree the walk reaches
  };
  PlainVector<uintptr_t> pending;
  pending.push_back(reinterpret_cast<uintptr_t>(&root) | kWalked);
  std::vector<Done> done;  // finished children, not yet taken by their parent
  uint32_t finished = 0;   // reached expressions finished so far
  uint32_t open = 0;       // reached expressions whose children are pending
  while (!pending.empty()) {
    uintptr_t top = pending.back();
    pending.pop_back();
    const Expr& expr = *reinterpret_cast<const Expr*>(top & ~(kExpanded | kWalked));
    const bool walked = top & kWalked;
    if (!(top & kExpanded)) {
      open += walked;
      pending.push_back(top | kExpanded);
      std::size_t first = pending.size();
      for_each_part(
          expr,
          [&](const Expr& e, bool part) {
            pending.push_back(reinterpret_cast<uintptr_t>(&e) | (walked && part ? kWalked : 0));
          },
          [](Span) {});
      std::reverse(pending.begin() + first, pending.end());
      continue;
    }
    // The children finished last to first above this one's place on `done`; the
    // union does not depend on the order they are taken in.
    uint32_t reached = walked;
    Span extent = extent_over(expr, [&](const Expr&) {
      Done child = done.back();
      done.pop_back();
      reached += child.reached;
      return Span(child.extent);
    });
    done.push_back({extent, walked ? reached : 0});
    if (walked) {
      open -= 1;
      // Before it in pre-order: those above it, and the ones finished before
      // it that are not below it.
      visit(expr, extent, open + finished - (reached - 1));
      ++finished;
    }
  }
}

}  // namespace kiv::parse
