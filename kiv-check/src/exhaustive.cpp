/*
 * Decides whether the arms of a match cover the scrutinee's type and words the diagnostic when
 * they don't. check_exhaustive accepts any match with an `else` arm, handles Boolean itself, and
 * sends unions and single integer literals to check_exhaustive_union. That function compares
 * integer values if all members are integer literals; otherwise it compares types, helped by a
 * discriminant, a string-literal field whose text differs in each record member. A gap it can name
 * is an error, while types whose values aren't enumerated get at most a warning.
 */
#include "exhaustive.hpp"

#include <algorithm>
#include <unordered_set>

namespace kiv::check {

namespace {

// Null for an `else` arm, an arm without a pattern, or a pattern that isn't a literal. The result
// points into the arm and lives as long as it does.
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

// Null both when the field tests no value and when it tests something other than a string literal.
const std::string* string_value(const TypedRecordPatternField& f) {
  const auto* s = f.value ? (*f.value)->as<TypedExpr::StringLit>() : nullptr;
  return s ? &s->value : nullptr;
}

// Recognises a record pattern that tests its `type` field against the string `error`. One such arm
// sets the flag that member_uncovered consults.
bool is_error_arm(const TypedMatchArm& arm) {
  if (arm.head != TypedArmHead::Is || !arm.pattern) return false;
  const auto* rec = arm.pattern->as<TypedPattern::Record>();
  if (!rec) return false;
  for (const TypedRecordPatternField& f : rec->fields) {
    const std::string* value = f.name == "type" ? string_value(f) : nullptr;
    if (value && *value == "error") return true;
  }
  return false;
}

// Takes the first suitable field in the first member's order. For { kind: "a", n: Int32 } and {
// kind: "b", n: Int32 } it returns `kind`, since `n` is no string literal. Fewer than two members,
// or one that isn't a record, gives nullopt.
std::optional<std::string> union_discriminant(const TypeList& members) {
  if (members.size() < 2) return std::nullopt;
  for (const Type& m : members)
    if (!m.is(TypeKind::Record)) return std::nullopt;
  for (const auto& [name, field] : members.front().fields()) {
    std::unordered_set<std::string> texts;
    bool ok = true;
    for (const Type& m : members) {
      const Type* f = m.fields().find(name);
      // The insert fails on a repeated text. Such a field can't serve, because one text would then
      // stand for two members and an arm for it would seem to cover both.
      if (!f || !f->is(TypeKind::StringLiteral) || !texts.insert(f->text()).second) {
        ok = false;
        break;
      }
    }
    if (ok) return name;
  }
  return std::nullopt;
}

// The discriminant text a record pattern tests, when that is all it tests: its
// other fields only bind or ignore, so every value with that text matches it.
std::optional<std::string> record_pattern_text(const TypedMatchArm& arm, const std::string& discriminant) {
  if (arm.head != TypedArmHead::Is || !arm.pattern) return std::nullopt;
  const auto* rec = arm.pattern->as<TypedPattern::Record>();
  if (!rec) return std::nullopt;
  std::optional<std::string> text;
  for (const TypedRecordPatternField& f : rec->fields) {
    // A nested pattern can fail for some values with the right text, so the arm can't be credited
    // with the whole member. The same goes for a value test on another field below.
    if (f.nested) return std::nullopt;
    if (f.name != discriminant) {
      if (f.value) return std::nullopt;
      continue;
    }
    const std::string* value = string_value(f);
    // Testing the discriminant against two different texts can't match any value, so such an arm
    // covers nothing.
    if (!value || (text && *text != *value)) return std::nullopt;
    text = *value;
  }
  // Still empty if the pattern never mentions the discriminant.
  return text;
}

// The discriminant texts the arms cover: record types that name one, and record
// patterns that test nothing else.
std::unordered_set<std::string> covered_texts(const std::vector<TypedMatchArm>& arms, const TypeList& arm_types,
                                              const std::string& discriminant) {
  std::unordered_set<std::string> out;
  for (const Type& a : arm_types) {
    const Type* f = a.is(TypeKind::Record) ? a.fields().find(discriminant) : nullptr;
    if (f && f->is(TypeKind::StringLiteral)) out.insert(f->text());
  }
  for (const TypedMatchArm& arm : arms)
    if (auto text = record_pattern_text(arm, discriminant)) out.insert(std::move(*text));
  return out;
}

// Null when the union has no discriminant, the member isn't a record, or its field isn't a string
// literal. Callers then fall back to comparing or printing whole types.
const Type* discriminant_of(const Type& member, const std::optional<std::string>& discriminant) {
  if (!discriminant || !member.is(TypeKind::Record)) return nullptr;
  const Type* own = member.fields().find(*discriminant);
  return own && own->is(TypeKind::StringLiteral) ? own : nullptr;
}

bool member_uncovered(const Type& member, bool error_arm, const std::optional<std::string>& discriminant,
                      const TypeList& arm_types, const std::unordered_set<std::string>& texts) {
  if (error_arm && member.is(TypeKind::Record) && member.fields().contains("type") &&
      member.fields().contains("message"))
    return false;
  // With a discriminant the text settles it. Arms that name a record type were already counted,
  // because covered_texts takes the texts from those types too.
  if (const Type* own = discriminant_of(member, discriminant)) return !texts.count(own->text());
  // Compares by equality, not assignability: an arm's type has to be the member itself.
  return std::none_of(arm_types.begin(), arm_types.end(), [&](const Type& a) { return a.eq(member); });
}

// How an arm for the member is written: a named type by its name; an unnamed
// member of a discriminated union by a record pattern of its discriminant,
// which covers it; anything else as its type prints.
std::string arm_form(const Type& member, const std::optional<std::string>& discriminant) {
  if (member.is(TypeKind::Record) && member.name()) return *member.name();
  if (const Type* own = discriminant_of(member, discriminant)) {
    RecordFields fields;
    fields.insert_or_assign(*discriminant, *own);
    return Type::record(std::move(fields)).str();
  }
  return member.str();
}

// The members as the union of them prints, parentheses and all.
std::string joined(const std::vector<const Type*>& types) {
  TypeList members;
  for (const Type* t : types) members.push_back(*t);
  return Type::union_of(std::move(members)).str();
}

}  // namespace

// Arms with other patterns are passed over. Repeated values stay in the list, which is harmless as
// it is only searched.
std::vector<int64_t> covered_int_values(const std::vector<TypedMatchArm>& arms) {
  std::vector<int64_t> out;
  for (const TypedMatchArm& arm : arms) {
    const TypedExpr* lit = literal_of(arm);
    if (const auto* i = lit ? lit->as<TypedExpr::IntLit>() : nullptr) out.push_back(i->value);
  }
  return out;
}

// The members must all be integer literals, as int_value is read without a kind test. The results
// point into `members`, which must outlive them: for 1 | 2 | 3 and the values 1 and 3, the one
// pointer is to the type 2.
std::vector<const Type*> uncovered_int_members(const TypeList& members, const std::vector<int64_t>& values) {
  std::vector<const Type*> out;
  for (const Type& m : members)
    if (std::find(values.begin(), values.end(), m.int_value()) == values.end()) out.push_back(&m);
  return out;
}

std::vector<Diagnostic> check_exhaustive_union(const TypeList& members, const std::vector<TypedMatchArm>& arms,
                                               Span span) {
  // One member of another kind is enough to take the type path. An empty member list passes this
  // test, leaves nothing uncovered and yields no diagnostic.
  bool literal_path =
      std::all_of(members.begin(), members.end(), [](const Type& m) { return m.is(TypeKind::IntLiteral); });
  std::vector<const Type*> uncovered;
  std::string first;
  if (literal_path) {
    uncovered = uncovered_int_members(members, covered_int_values(arms));
    if (!uncovered.empty()) first = uncovered.front()->str();
  } else {
    TypeList arm_types;
    bool error_arm = false;
    // All arms are gathered before any member is judged, since a member may be covered by any of
    // them, whatever the order.
    for (const TypedMatchArm& arm : arms) {
      if (auto t = arm_type(arm)) arm_types.push_back(*t);
      error_arm = error_arm || is_error_arm(arm);
    }
    std::optional<std::string> discriminant = union_discriminant(members);
    std::unordered_set<std::string> texts;
    if (discriminant) texts = covered_texts(arms, arm_types, *discriminant);
    for (const Type& m : members)
      if (member_uncovered(m, error_arm, discriminant, arm_types, texts)) uncovered.push_back(&m);
    // The message lists all the missing members, but the suggested arm is written for the first
    // one only.
    if (!uncovered.empty()) first = arm_form(*uncovered.front(), discriminant);
  }
  if (uncovered.empty()) return {};
  std::string message = "non-exhaustive match: the following types are not covered: " + joined(uncovered) + ". ";
  message += literal_path ? "Add an arm for " + first + " or an `else` arm."
                          : "Add an `is " + first + "` arm or an `else` arm.";
  return {with_hint_text(Diagnostic::error(message, span),
                         "Add `is " + first + " => ...` or a catch-all `else => ...` arm.")};
}

std::vector<Diagnostic> check_exhaustive(const Type& scrutinee, const std::vector<TypedMatchArm>& arms, Span span) {
  // Comes before the tests by type because an `else` arm covers whatever is left, whatever the
  // scrutinee is.
  if (std::any_of(arms.begin(), arms.end(), [](const TypedMatchArm& a) { return a.head == TypedArmHead::Else; }))
    return {};
  if (scrutinee.is(TypeKind::Boolean)) {
    bool t = std::any_of(arms.begin(), arms.end(), [](const TypedMatchArm& a) { return covers_bool(a, true); });
    bool f = std::any_of(arms.begin(), arms.end(), [](const TypedMatchArm& a) { return covers_bool(a, false); });
    if (t && f) return {};
    // One covered value shows which one is missing, so this is an error: with just `is true`, the
    // message names `false`. With neither covered, only the general warning below is given.
    if (t)
      return {with_hint_text(Diagnostic::error("non-exhaustive Boolean match: `false` is not covered.", span),
                             "Add `is false => ...` or an `else` arm.")};
    if (f)
      return {with_hint_text(Diagnostic::error("non-exhaustive Boolean match: `true` is not covered.", span),
                             "Add `is true => ...` or an `else` arm.")};
    return {Diagnostic::warning("match may be non-exhaustive: no `else` arm.", span)};
  }
  // A lone integer literal is treated as a union of one member. The temporary list lives until the
  // call returns, and the pointers into it are not kept.
  if (scrutinee.is(TypeKind::IntLiteral)) return check_exhaustive_union({scrutinee}, arms, span);
  if (scrutinee.is(TypeKind::Union)) return check_exhaustive_union(scrutinee.items(), arms, span);
  // A match without arms gets no warning here; for Boolean, unions and integer literals this point
  // isn't reached.
  if (arms.empty()) return {};
  return {Diagnostic::warning(
      "match may be non-exhaustive: no `else` arm. Add `else => ...` to handle unmatched cases.", span)};
}

}  // namespace kiv::check
