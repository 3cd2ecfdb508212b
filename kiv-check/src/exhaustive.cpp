#include "exhaustive.hpp"

#include <algorithm>
#include <unordered_set>

namespace kiv::check {

namespace {

const TypedExpr* literal_of(const TypedMatchArm& arm) {
  if (arm.head != TypedArmHead::Is || !arm.pattern) return nullptr;
  const auto* lit = arm.pattern->as<TypedPattern::Literal>();
  return lit ? &*lit->value : nullptr;
}

bool covers_bool(const TypedMatchArm& arm, bool value) {
  const TypedExpr* lit = literal_of(arm);
  const auto* b = lit ? lit->as<TypedExpr::BoolLit>() : nullptr;
  return b && b->value == value;
}

Diagnostic with_hint_text(Diagnostic d, std::string hint) {
  d.hint = std::move(hint);
  return d;
}

// The type an `is` arm names: its type test, record type test or binding.
std::optional<Type> arm_type(const TypedMatchArm& arm) {
  if (arm.head != TypedArmHead::Is || !arm.pattern) return std::nullopt;
  if (const auto* t = arm.pattern->as<TypedPattern::TypeTest>()) return t->ty;
  if (const auto* t = arm.pattern->as<TypedPattern::RecordTypeTest>()) return t->ty;
  if (const auto* b = arm.pattern->as<TypedPattern::Binding>()) return b->ty;
  return std::nullopt;
}

bool is_error_arm(const TypedMatchArm& arm) {
  if (arm.head != TypedArmHead::Is || !arm.pattern) return false;
  const auto* rec = arm.pattern->as<TypedPattern::Record>();
  if (!rec) return false;
  for (const TypedRecordPatternField& f : rec->fields) {
    if (f.name != "type" || !f.value) continue;
    const auto* s = (*f.value)->as<TypedExpr::StringLit>();
    if (s && s->value == "error") return true;
  }
  return false;
}

std::optional<std::string> union_discriminant(const TypeList& members) {
  if (members.size() < 2) return std::nullopt;
  for (const Type& m : members)
    if (!m.is(TypeKind::Record)) return std::nullopt;
  for (const auto& [name, field] : members.front().fields()) {
    std::unordered_set<std::string> texts;
    bool ok = true;
    for (const Type& m : members) {
      const Type* f = m.fields().find(name);
      if (!f || !f->is(TypeKind::StringLiteral) || !texts.insert(f->text()).second) {
        ok = false;
        break;
      }
    }
    if (ok) return name;
  }
  return std::nullopt;
}

bool member_uncovered(const Type& member, bool error_arm, const std::optional<std::string>& discriminant,
                      const TypeList& arm_types) {
  if (error_arm && member.is(TypeKind::Record) && member.fields().contains("type") &&
      member.fields().contains("message"))
    return false;
  if (discriminant && member.is(TypeKind::Record)) {
    const Type* own = member.fields().find(*discriminant);
    if (own && own->is(TypeKind::StringLiteral)) {
      for (const Type& a : arm_types) {
        if (!a.is(TypeKind::Record)) continue;
        const Type* f = a.fields().find(*discriminant);
        if (f && f->is(TypeKind::StringLiteral) && f->text() == own->text()) return false;
      }
      return true;
    }
  }
  return std::none_of(arm_types.begin(), arm_types.end(), [&](const Type& a) { return a.eq(member); });
}

// The members as the union of them prints, parentheses and all.
std::string joined(const std::vector<const Type*>& types) {
  TypeList members;
  for (const Type* t : types) members.push_back(*t);
  return Type::union_of(std::move(members)).str();
}

}  // namespace

std::vector<int64_t> covered_int_values(const std::vector<TypedMatchArm>& arms) {
  std::vector<int64_t> out;
  for (const TypedMatchArm& arm : arms) {
    const TypedExpr* lit = literal_of(arm);
    if (const auto* i = lit ? lit->as<TypedExpr::IntLit>() : nullptr) out.push_back(i->value);
  }
  return out;
}

std::vector<const Type*> uncovered_int_members(const TypeList& members, const std::vector<int64_t>& values) {
  std::vector<const Type*> out;
  for (const Type& m : members)
    if (std::find(values.begin(), values.end(), m.int_value()) == values.end()) out.push_back(&m);
  return out;
}

std::vector<Diagnostic> check_exhaustive_union(const TypeList& members, const std::vector<TypedMatchArm>& arms,
                                               Span span) {
  bool literal_path = std::all_of(members.begin(), members.end(), [](const Type& m) { return m.is(TypeKind::IntLiteral); });
  std::vector<const Type*> uncovered;
  if (literal_path) {
    uncovered = uncovered_int_members(members, covered_int_values(arms));
  } else {
    TypeList arm_types;
    bool error_arm = false;
    for (const TypedMatchArm& arm : arms) {
      if (auto t = arm_type(arm)) arm_types.push_back(*t);
      error_arm = error_arm || is_error_arm(arm);
    }
    std::optional<std::string> discriminant = union_discriminant(members);
    for (const Type& m : members)
      if (member_uncovered(m, error_arm, discriminant, arm_types)) uncovered.push_back(&m);
  }
  if (uncovered.empty()) return {};
  const std::string first = uncovered.front()->str();
  std::string message = "non-exhaustive match: the following types are not covered: " + joined(uncovered) + ". ";
  message += literal_path ? "Add an arm for " + first + " or an `else` arm." : "Add an `is " + first + "` arm or an `else` arm.";
  return {with_hint_text(Diagnostic::error(message, span),
                         "Add `is " + first + " => ...` or a catch-all `else => ...` arm.")};
}

std::vector<Diagnostic> check_exhaustive(const Type& scrutinee, const std::vector<TypedMatchArm>& arms, Span span) {
  if (std::any_of(arms.begin(), arms.end(), [](const TypedMatchArm& a) { return a.head == TypedArmHead::Else; }))
    return {};
  if (scrutinee.is(TypeKind::Boolean)) {
    bool t = std::any_of(arms.begin(), arms.end(), [](const TypedMatchArm& a) { return covers_bool(a, true); });
    bool f = std::any_of(arms.begin(), arms.end(), [](const TypedMatchArm& a) { return covers_bool(a, false); });
    if (t && f) return {};
    if (t)
      return {with_hint_text(Diagnostic::error("non-exhaustive Boolean match: `false` is not covered.", span),
                             "Add `is false => ...` or an `else` arm.")};
    if (f)
      return {with_hint_text(Diagnostic::error("non-exhaustive Boolean match: `true` is not covered.", span),
                             "Add `is true => ...` or an `else` arm.")};
    return {Diagnostic::warning("match may be non-exhaustive: no `else` arm.", span)};
  }
  if (scrutinee.is(TypeKind::IntLiteral)) return check_exhaustive_union({scrutinee}, arms, span);
  if (scrutinee.is(TypeKind::Union)) return check_exhaustive_union(scrutinee.items(), arms, span);
  if (arms.empty()) return {};
  return {Diagnostic::warning(
      "match may be non-exhaustive: no `else` arm. Add `else => ...` to handle unmatched cases.", span)};
}

}  // namespace kiv::check
