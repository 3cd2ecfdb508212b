#include "kiv/parse/extent.hpp"

#include <algorithm>
#include <cstdint>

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

// Calls `on_expr` on each expression whose extent widens `expr`'s, and
// `on_span` with the spans of the patterns and statements it holds (a literal
// pattern counts as its value's expression).
template <class OnExpr, class OnSpan>
void for_each_part(const Expr& expr, OnExpr&& on_expr, OnSpan&& on_span) {
  auto on_stmt = [&](const Stmt& s) {
    if (const Expr* value = stmt_value(s)) on_expr(*value);
    on_span(s.span());
  };
  auto on_pattern = [&](const Pattern& p) {
    if (auto* literal = p.as<Pattern::Literal>()) {
      if (literal->value) on_expr(*literal->value);
    } else {
      on_span(p.span());
    }
  };
  struct Visit {
    OnExpr& on_expr;
    decltype(on_stmt)& stmt;
    decltype(on_pattern)& pattern;
    void operator()(const Expr& e, ChildRole) const { on_expr(e); }
    void operator()(const Stmt& s) const { stmt(s); }
    void operator()(const Pattern& p) const { pattern(p); }
  };
  for_each_child(expr, Visit{on_expr, on_stmt, on_pattern});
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
          [&](const Expr& e) {
            stack_.push_back({&e, false});
          },
          [](Span) {});
      continue;
    }
    Span extent = kNoWidening;
    widen_by(extent, top.expr->full_span());
    for_each_part(
        *top.expr, [&](const Expr& e) { widen_by(extent, known_.at(&e)); }, [&](Span part) { widen_by(extent, part); });
    known_.emplace(top.expr, extent.start <= extent.end ? extent : top.expr->full_span());
  }
  return known_.at(&expr);
}

Span full_extent(const Expr& expr) { return Extents().of(expr); }

}  // namespace kiv::parse
