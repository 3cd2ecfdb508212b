/*
 * Types `if` expressions, either by inferring both branches and joining their types or by checking
 * both against an expected type. Both ways run through type_branches, which types the condition
 * first, derives narrowing facts from it and types each branch in its own scope under the facts
 * for its side. Consumed streams and the tail-position flag live in the shared checker, so the
 * else branch is given the state from before the then branch. A join keeps one branch's type where
 * that covers the other and otherwise tends towards a union.
 */
#include "assign.hpp"
#include "check.hpp"
#include "unions.hpp"
#include "widen.hpp"

namespace kiv::check {

namespace {

using StreamSet = std::unordered_set<uint64_t>;

// The condition's result is still needed to choose a branch, so it is not in tail position even
// when the whole `if` is. The flag is put back on failure too.
Checked<TypedExpr> check_condition(Checker& c, const parse::Expr& cond) {
  bool saved_tail = c.tail_position;
  c.tail_position = false;
  auto typed = check_expr(c, cond, Type::boolean());
  c.tail_position = saved_tail;
  return typed;
}

// One branch in a scope of its own under the condition's facts for its side;
// `expected` absent means the branch is inferred.
Checked<TypedExpr> type_branch(Checker& c, const std::vector<Narrowing>& facts, NarrowSide side,
                               const parse::Expr& body, const std::optional<Type>& expected) {
  std::size_t scopes = c.env.scope_count();
  std::size_t narrowings = c.path_narrowings.size();
  c.env.push_scope();
  apply_narrowings(c, facts, side);
  auto typed = expected ? check_branch(c, body, *expected) : infer_expr(c, body);
  // Runs before the result is looked at, so a failed branch does not leave its scope behind.
  c.env.truncate_scopes(scopes);
  if (c.path_narrowings.size() > narrowings) c.path_narrowings.resize(narrowings);
  return typed;
}

// Built only after all three parts have typed, so its users need no test for each part.
struct Branches {
  TypedExpr cond;
  TypedExpr then_branch;
  TypedExpr else_branch;
};

// Each branch starts from the streams consumed by the condition; afterwards
// a stream consumed in either branch counts as consumed.
Checked<Branches> type_branches(Checker& c, const parse::Expr::If& e, const std::optional<Type>& expected) {
  bool saved_tail = c.tail_position;
  auto cond = check_condition(c, *e.condition);
  if (failed(cond)) return std::get<Diagnostic>(std::move(cond));
  // Only one branch runs, so both may consume the same stream; this copy lets the else branch
  // start without the then branch's uses.
  StreamSet after_cond = c.consumed_streams;
  std::vector<Narrowing> facts = condition_narrowings(c, *e.condition);
  auto then_branch = type_branch(c, facts, NarrowSide::Then, *e.then_branch, expected);
  if (failed(then_branch)) return std::get<Diagnostic>(std::move(then_branch));
  StreamSet after_then = std::move(c.consumed_streams);
  c.consumed_streams = std::move(after_cond);
  c.tail_position = saved_tail;
  auto else_branch = type_branch(c, facts, NarrowSide::Else, *e.else_branch, expected);
  if (failed(else_branch)) return std::get<Diagnostic>(std::move(else_branch));
  // With {a} after the condition, {a, b} after the then branch and {a, c} after the else branch,
  // the set ends as {a, b, c}.
  c.consumed_streams.insert(after_then.begin(), after_then.end());
  return Branches{std::get<TypedExpr>(std::move(cond)), std::get<TypedExpr>(std::move(then_branch)),
                  std::get<TypedExpr>(std::move(else_branch))};
}

TypedExpr if_node(Type ty, Branches b, Span span) {
  return TypedExpr(TypedExpr::If{std::move(ty), Box<TypedExpr>(std::move(b.cond)),
                                 Box<TypedExpr>(std::move(b.then_branch)), Box<TypedExpr>(std::move(b.else_branch)),
                                 span});
}

bool is_empty_array(const Type& t) { return t.is(TypeKind::Array) && t.inner().is(TypeKind::Never); }

// Variable ids are split at kFirstBuiltinVarId: those from it upwards count as generic parameters
// here, while those below it are wildcards for as long as they have no binding.
bool is_generic_param(const Type& t) {
  return t.is(TypeKind::TypeVar) && !t.is_any_val() && t.var_id() >= kFirstBuiltinVarId;
}

bool is_wildcard(const Checker& c, const Type& t) {
  if (t.is_any_val()) return true;
  return t.is(TypeKind::TypeVar) && t.var_id() < kFirstBuiltinVarId && !c.type_var_bindings.count(t.var_id());
}

// Fields are matched by name, so their order does not matter; the size test rules out extra fields
// in `b`.
bool record_fields_equal(const Type& a, const Type& b) {
  if (a.fields().size() != b.fields().size()) return false;
  for (const auto& [name, ty] : a.fields()) {
    const Type* other = b.fields().find(name);
    if (!other || !other->eq(ty)) return false;
  }
  return true;
}

bool assignable(const Checker& c, const Type& from, const Type& to) {
  unsigned depth = 0;
  return is_assignable(from, to, &c.env, c.stdlib_mode, depth);
}

// An empty array literal takes the other branch's type only when that type
// holds an empty array; otherwise both branches stay in the join.
std::optional<Type> join_empty_array(const Checker& c, const Type& t, const Type& e) {
  bool t_empty = is_empty_array(t);
  bool e_empty = is_empty_array(e);
  // Two empty arrays, or none, need no special rule and are left to the later steps of the join.
  if (t_empty == e_empty) return std::nullopt;
  const Type& empty = t_empty ? t : e;
  const Type& other = t_empty ? e : t;
  if (other.is(TypeKind::Array) || assignable(c, empty, other)) return other;
  return std::nullopt;
}

// The special cases come before the general assignability tests, and their order decides the
// result. `Null` beside an unbound type variable becomes a union, because the null rule is reached
// before the wildcard rule.
Type join_plain(const Checker& c, const Type& t, const Type& e) {
  if (auto joined = join_empty_array(c, t, e)) return *joined;
  // Two different generic parameters may stand for different types, so neither can represent the
  // other.
  if (is_generic_param(t) && is_generic_param(e) && t.var_id() != e.var_id()) return make_union({t, e});
  bool t_null = t.is(TypeKind::Null);
  bool e_null = e.is(TypeKind::Null);
  if (t_null != e_null) {
    const Type& other = t_null ? e : t;
    if (other.is_any_val()) return Type::any_val();
    return make_union({t, e});
  }
  if (is_wildcard(c, t) != is_wildcard(c, e)) return Type::any_val();
  // The records differ only in being sealed, and the sealed one is kept.
  if (t.is(TypeKind::Record) && e.is(TypeKind::Record) && t.sealed() != e.sealed() && record_fields_equal(t, e))
    return t.sealed() ? t : e;
  // When each type is assignable to the other, the else type wins because this test comes first.
  if (assignable(c, t, e)) return e;
  if (assignable(c, e, t)) return t;
  return make_union({t, e});
}

}  // namespace

// The branch types are passed along with the joined type because join_plain may have returned just
// one of them.
Type join_branch_types(const Checker& c, const Type& then_ty, const Type& else_ty) {
  return join_function_type_params(join_plain(c, then_ty, else_ty), {then_ty, else_ty});
}

Checked<TypedExpr> infer_if(Checker& c, const parse::Expr::If& e) {
  auto branches = type_branches(c, e, std::nullopt);
  if (failed(branches)) return std::get<Diagnostic>(std::move(branches));
  Branches& b = std::get<Branches>(branches);
  Type ty = join_branch_types(c, b.then_branch.ty(), b.else_branch.ty());
  return if_node(std::move(ty), std::move(b), e.span);
}

// An empty optional means the case is not handled here. It is returned before anything is typed,
// so the checker's state is still untouched and the caller can take another route.
std::optional<Checked<TypedExpr>> check_if(Checker& c, const parse::Expr::If& e, const Type& expected) {
  if (!is_context_type(expected) || e.else_branch->is<parse::Expr::NullLit>()) return std::nullopt;
  auto branches = type_branches(c, e, expected);
  if (failed(branches)) return Checked<TypedExpr>(std::get<Diagnostic>(std::move(branches)));
  Branches& b = std::get<Branches>(branches);
  // A discriminated union is kept whole as the result; in other cases the result is joined from
  // the branches and may be narrower than `expected`.
  Type ty = is_discriminated_union(expected) ? expected : join_types({b.then_branch.ty(), b.else_branch.ty()});
  return Checked<TypedExpr>(if_node(std::move(ty), std::move(b), e.span));
}

}  // namespace kiv::check
