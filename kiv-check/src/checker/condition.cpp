/*
 * Works out what a condition proves about variables and paths, and checks branch bodies against an
 * expected type. A condition is split at not, and, and or; each remaining leaf becomes at most one
 * fact, holding the type for the true side and the type for the false side. The facts are combined
 * on the way back up, and the caller then applies them for one side.
 */
#include <algorithm>

#include "assign.hpp"
#include "check.hpp"
#include "unions.hpp"

namespace kiv::check {

namespace {

using parse::Expr;

// `(e)` reads as `e`: parentheses never change what a test proves.
const Expr& unparenthesised(const Expr& expr) {
  const Expr* e = &expr;
  // A parenthesised expression is a tuple of one element, so `((x))` takes two steps to reach `x`.
  // Past the bound the partly unwrapped expression is returned.
  for (unsigned depth = 0; depth < kMaxCheckDepth; ++depth) {
    const auto* t = e->as<Expr::Tuple>();
    if (!t || t->elements.size() != 1) break;
    e = &t->elements[0];
  }
  return *e;
}

// A leaf test in neutral form. When positive is true, the condition holding means the path has the
// tested type; for `x != null` the tested type is Null and positive is false.
struct Test {
  NarrowPath path;
  Type tested;
  bool positive = true;
};

std::optional<Test> null_comparison(const Expr::Binary& bin) {
  if (bin.op != parse::BinOp::Eq && bin.op != parse::BinOp::NotEq) return std::nullopt;
  const Expr* other = nullptr;
  // Null may stand on either side, so `null == x` proves the same as `x == null`.
  if (unparenthesised(*bin.right).is<Expr::NullLit>()) other = bin.left;
  else if (unparenthesised(*bin.left).is<Expr::NullLit>()) other = bin.right;
  if (!other) return std::nullopt;
  auto path = narrow_path_chain(unparenthesised(*other));
  if (!path) return std::nullopt;
  return Test{std::move(*path), Type::null(), bin.op == parse::BinOp::Eq};
}

std::optional<Test> is_test(const Checker& c, const Expr::Is& is) {
  // Only a plain name can be the subject here, while null comparisons take whatever
  // narrow_path_chain accepts. A pattern type that does not resolve yields no fact, and its error
  // is not reported from here.
  const auto* subject = unparenthesised(*is.value).as<Expr::Ident>();
  if (!subject || !is.pattern) return std::nullopt;
  NarrowPath path = NarrowPath::variable(std::string(subject->name));
  if (const auto* name = is.pattern->as<parse::Pattern::TypeName>()) {
    auto resolved = resolve_pattern_type_name(c, name->name);
    if (!std::holds_alternative<Type>(resolved)) return std::nullopt;
    return Test{std::move(path), std::get<Type>(std::move(resolved)), true};
  }
  if (const auto* lit = is.pattern->as<parse::Pattern::Literal>(); lit && lit->value && lit->value->is<Expr::NullLit>())
    return Test{std::move(path), Type::null(), true};
  return std::nullopt;
}

std::optional<Test> single_test(const Checker& c, const Expr& cond) {
  if (const auto* bin = cond.as<Expr::Binary>()) return null_comparison(*bin);
  if (const auto* is = cond.as<Expr::Is>()) return is_test(c, *is);
  return std::nullopt;
}

// Facts build on what is known now: a narrowed name composes, an index path starts from its declaration.
std::optional<Type> current_path_type(const Checker& c, const NarrowPath& path) {
  if (path.is_var()) {
    const Binding* b = c.env.lookup(path.var);
    if (!b) return std::nullopt;
    return b->ty;
  }
  return declared_path_type(c, path);
}

std::vector<Narrowing> facts_of(Checker& c, const Expr& cond, unsigned depth) {
  const Expr& e = unparenthesised(cond);
  // At the bound the operators are no longer opened. They then reach narrow_condition, which finds
  // no test in them, so a very deep condition loses facts but gains no wrong ones.
  if (depth < kMaxCheckDepth) {
    if (const auto* un = e.as<Expr::Unary>(); un && un->op == parse::UnaryOp::Not)
      return negate_narrowings(facts_of(c, *un->operand, depth + 1));
    if (const auto* bin = e.as<Expr::Binary>()) {
      if (bin->op == parse::BinOp::And)
        return conjoin_narrowings(facts_of(c, *bin->left, depth + 1), facts_of(c, *bin->right, depth + 1));
      if (bin->op == parse::BinOp::Or)
        return disjoin_narrowings(facts_of(c, *bin->left, depth + 1), facts_of(c, *bin->right, depth + 1));
    }
  }
  std::vector<Narrowing> out;
  if (auto fact = narrow_condition(c, e)) out.push_back(std::move(*fact));
  return out;
}

}  // namespace

std::optional<Narrowing> narrow_condition(Checker& c, const parse::Expr& cond) {
  auto test = single_test(c, unparenthesised(cond));
  if (!test) return std::nullopt;
  auto current = current_path_type(c, test->path);
  if (!current || !current->is(TypeKind::Union)) return std::nullopt;
  const TypeList& members = current->items();
  // The tested type must equal a member of the union exactly. For x of type Int | String, `x ==
  // null` proves nothing and no fact is made.
  if (std::none_of(members.begin(), members.end(), [&](const Type& m) { return m.eq(test->tested); }))
    return std::nullopt;
  TypeList rest;
  for (const Type& m : members)
    if (!m.eq(test->tested)) rest.push_back(m);
  // With no other member left there is nothing to tell the two sides apart.
  if (rest.empty()) return std::nullopt;
  Type rest_ty = make_union(std::move(rest));
  // The true side comes first, then the false side. For x of type Int | Null, `x == null` gives
  // Null then Int, and `x != null` gives Int then Null.
  if (test->positive) return Narrowing{std::move(test->path), std::move(test->tested), std::move(rest_ty)};
  return Narrowing{std::move(test->path), std::move(rest_ty), std::move(test->tested)};
}

std::vector<Narrowing> condition_narrowings(Checker& c, const parse::Expr& cond) { return facts_of(c, cond, 0); }

void apply_narrowings(Checker& checker, const std::vector<Narrowing>& facts, NarrowSide side) {
  for (const Narrowing& fact : facts) apply_narrowing(checker, fact, side);
}

namespace {

bool checked_in_context(const parse::Expr& e) {
  using E = parse::Expr;
  // The same forms as takes_expected_type in coalesce.cpp; other bodies are inferred first and
  // compared afterwards.
  return e.is<E::IntLit>() || e.is<E::StringLit>() || e.is<E::If>() || e.is<E::Match>() || e.is<E::Block>() ||
         e.is<E::Lambda>() || e.is<E::Object>() || e.is<E::Array>();
}

}  // namespace

Checked<TypedExpr> check_branch(Checker& c, const parse::Expr& body, const Type& expected) {
  auto typed = checked_in_context(body) ? check_expr(c, body, expected) : infer_expr(c, body);
  if (failed(typed)) return typed;
  Type t = std::get<TypedExpr>(typed).ty();
  unsigned depth = 0;
  // The result is tested even when the body was checked against the expected type. An open type
  // passes untested, and on success the body keeps its own type rather than taking the expected
  // one.
  if (t.is_any_val() || is_assignable(t, expected, &c.env, c.stdlib_mode, depth)) return typed;
  std::string message = fill_message("Expected type {}, got {}", {expected.str(), t.str()});
  if (auto detail = mismatch_detail(c, t, expected)) message += *detail;
  return Diagnostic::error(std::move(message), body.span());
}

}  // namespace kiv::check
