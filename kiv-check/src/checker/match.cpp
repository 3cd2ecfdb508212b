#include <algorithm>

#include "assign.hpp"
#include "check.hpp"
#include "exhaustive.hpp"
#include "unions.hpp"
#include "widen.hpp"

namespace kiv::check {

namespace {

using parse::ArmHead;
using parse::MatchArm;

// The type an unguarded `is` arm takes out of the subject, if it names one.
std::optional<Type> arm_tested_type(const Checker& c, const MatchArm& arm) {
  if (arm.guard || arm.head.kind != ArmHead::Kind::Is || !arm.head.pattern) return std::nullopt;
  const parse::Pattern& p = *arm.head.pattern;
  if (const auto* name = p.as<parse::Pattern::TypeName>()) {
    auto resolved = resolve_pattern_type_name(c, name->name);
    if (!std::holds_alternative<Type>(resolved)) return std::nullopt;
    return std::get<Type>(std::move(resolved));
  }
  if (const auto* lit = p.as<parse::Pattern::Literal>(); lit && lit->value && lit->value->is<parse::Expr::NullLit>())
    return Type::null();
  return std::nullopt;
}

// `Error` is tested by the shape of its record, yet names a record type like
// any other, and its arm narrows the subject to it as theirs do.
std::optional<Type> pattern_tested_type(const parse::Pattern& written, const TypedPattern& p) {
  if (const auto* t = p.as<TypedPattern::TypeTest>()) return t->ty;
  if (const auto* t = p.as<TypedPattern::RecordTypeTest>()) return t->ty;
  if (const auto* name = written.as<parse::Pattern::TypeName>(); name && name->name == "Error") return error_type();
  return std::nullopt;
}

struct MatchContext {
  Type subject_ty;
  std::optional<std::string_view> subject_name;
  const std::optional<Type>& expected;
};

// Binds the arm's pattern and narrows the subject, in the arm's own scope.
std::optional<Diagnostic> bind_arm_head(Checker& c, const MatchContext& m, const MatchArm& arm,
                                        const std::optional<Type>& remaining, TypedMatchArm& out) {
  if (arm.head.kind == ArmHead::Kind::Else) {
    narrow_subject(c.env, m.subject_name, remaining);
    return std::nullopt;
  }
  if (arm.head.kind == ArmHead::Kind::Has) narrow_subject(c.env, m.subject_name, remaining);
  auto pattern = check_pattern(c, *arm.head.pattern, m.subject_ty);
  if (failed(pattern)) return std::get<Diagnostic>(std::move(pattern));
  out.pattern = std::get<TypedPattern>(std::move(pattern));
  if (arm.head.kind == ArmHead::Kind::Is) {
    std::optional<Type> tested = pattern_tested_type(*arm.head.pattern, *out.pattern);
    narrow_subject(c.env, m.subject_name, tested ? tested : remaining);
  }
  return std::nullopt;
}

Checked<TypedMatchArm> type_arm_in_scope(Checker& c, const MatchContext& m, const MatchArm& arm,
                                         const std::optional<Type>& remaining) {
  TypedMatchArm out{static_cast<TypedArmHead>(arm.head.kind), std::nullopt,
                    Box<TypedExpr>(TypedExpr(TypedExpr::NullLit{arm.span})), std::nullopt, arm.span};
  if (auto d = bind_arm_head(c, m, arm, remaining, out)) return std::move(*d);
  if (arm.guard) {
    // A guard narrows nothing: the body sees the arm's own facts only.
    auto guard = check_expr(c, *arm.guard, Type::boolean());
    if (failed(guard)) return std::get<Diagnostic>(std::move(guard));
    out.guard = Box<TypedExpr>(std::get<TypedExpr>(std::move(guard)));
  }
  auto body = m.expected ? check_branch(c, *arm.body, *m.expected) : infer_expr(c, *arm.body);
  if (failed(body)) return std::get<Diagnostic>(std::move(body));
  out.body = Box<TypedExpr>(std::get<TypedExpr>(std::move(body)));
  return out;
}

// Names, narrowings and index-path facts of an arm end with the arm.
Checked<TypedMatchArm> type_arm(Checker& c, const MatchContext& m, const MatchArm& arm,
                                const std::optional<Type>& remaining) {
  std::size_t scopes = c.env.scope_count();
  std::size_t narrowings = c.path_narrowings.size();
  c.env.push_scope();
  auto typed = type_arm_in_scope(c, m, arm, remaining);
  c.env.truncate_scopes(scopes);
  if (c.path_narrowings.size() > narrowings) c.path_narrowings.resize(narrowings);
  return typed;
}

bool is_empty_array(const Type& t) { return t.is(TypeKind::Array) && t.inner().is(TypeKind::Never); }

// An empty array arm is left out only where another arm's type holds an empty
// array, so no arm's type is lost from the join.
TypeList drop_absorbed_empty_arrays(const Checker& c, const TypeList& types) {
  auto absorbs = [&](const Type& t) {
    unsigned depth = 0;
    return !is_empty_array(t) && is_assignable(Type::array(Type::never()), t, &c.env, c.stdlib_mode, depth);
  };
  if (std::none_of(types.begin(), types.end(), absorbs)) return types;
  TypeList out;
  for (const Type& t : types)
    if (!is_empty_array(t)) out.push_back(t);
  return out;
}

Type match_type(const Checker& c, const std::optional<Type>& expected, const TypeList& arm_types) {
  if (expected && is_discriminated_union(*expected)) return arm_types.empty() ? Type::never() : *expected;
  if (arm_types.empty()) return Type::never();
  return join_function_type_params(join_types(drop_absorbed_empty_arrays(c, arm_types)), arm_types);
}

// No arm sees the streams an earlier arm consumed; after the match a stream
// consumed in any arm counts as consumed.
Checked<TypedExpr> type_match(Checker& c, const parse::Expr::Match& e, const std::optional<Type>& expected) {
  auto subject = infer_expr(c, *e.subject);
  if (failed(subject)) return subject;
  std::optional<std::string_view> name;
  if (const auto* id = e.subject->as<parse::Expr::Ident>()) name = id->name;
  MatchContext m{std::get<TypedExpr>(subject).ty(), name, expected};

  const std::unordered_set<uint64_t> before = c.consumed_streams;
  std::unordered_set<uint64_t> consumed = before;
  std::vector<TypedMatchArm> arms;
  TypeList arm_types;
  // What is left of the subject's type for each arm, carried from one arm to
  // the next: worked out afresh from the first arm, a long match took the
  // square of its arms.
  std::optional<Type> remaining;
  for (std::size_t i = 0; i < e.arms.size(); ++i) {
    if (i > 0) remaining = subject_after_arm(c, m.subject_ty, std::move(remaining), e.arms[i - 1]);
    c.consumed_streams = before;
    auto arm = type_arm(c, m, e.arms[i], remaining);
    if (failed(arm)) return std::get<Diagnostic>(std::move(arm));
    consumed.insert(c.consumed_streams.begin(), c.consumed_streams.end());
    arm_types.push_back(std::get<TypedMatchArm>(arm).body->ty());
    arms.push_back(std::get<TypedMatchArm>(std::move(arm)));
  }
  c.consumed_streams = std::move(consumed);

  Type ty = match_type(c, expected, arm_types);
  for (Diagnostic& d : check_exhaustive(m.subject_ty, arms, e.span)) c.diagnostics.push_back(std::move(d));
  return TypedExpr(TypedExpr::Match{std::move(arms), std::move(ty),
                                    Box<TypedExpr>(std::get<TypedExpr>(std::move(subject))), e.span});
}

}  // namespace

std::optional<Type> subject_after_arm(const Checker& c, const Type& subject, std::optional<Type> current,
                                      const parse::MatchArm& arm) {
  std::optional<Type> tested = arm_tested_type(c, arm);
  if (!tested) return current;
  const Type& u = current ? *current : subject;
  if (!u.is(TypeKind::Union)) return current;
  TypeList rest;
  bool found = false;
  for (const Type& member : u.items()) {
    if (member.eq(*tested)) found = true;
    else rest.push_back(member);
  }
  // The subject never becomes empty.
  if (!found || rest.empty()) return current;
  return make_union(std::move(rest));
}

void narrow_subject(Env& env, std::optional<std::string_view> name, const std::optional<Type>& narrowed) {
  if (!name || !narrowed) return;
  const Binding* b = env.lookup(*name);
  if (!b) return;
  Type declared = b->original ? *b->original : b->ty;
  uint64_t id = b->id;
  bool is_mutable = b->mutable_;
  env.define_narrowed(*name, *narrowed, id, is_mutable, std::move(declared));
}

Checked<TypedExpr> infer_match(Checker& c, const parse::Expr::Match& e) { return type_match(c, e, std::nullopt); }

Checked<TypedExpr> check_match(Checker& c, const parse::Expr::Match& e, const Type& expected) {
  return type_match(c, e, expected);
}

}  // namespace kiv::check
