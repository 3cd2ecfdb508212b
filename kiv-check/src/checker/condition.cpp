#include "kiv/check/check.hpp"

namespace kiv::check {

// Until conditions are read for facts, branches see their names unnarrowed.
std::optional<Narrowing> narrow_condition(Checker&, const parse::Expr&) { return std::nullopt; }

std::vector<Narrowing> condition_narrowings(Checker&, const parse::Expr&) { return {}; }

void apply_narrowings(Checker& checker, const std::vector<Narrowing>& facts, NarrowSide side) {
  for (const Narrowing& fact : facts) apply_narrowing(checker, fact, side);
}

Checked<TypedExpr> check_branch(Checker& checker, const parse::Expr& body, const Type& expected) {
  return check_expr(checker, body, expected);
}

}  // namespace kiv::check
