/*
 * Drives check_exhaustive with hand-built typed arms and compares each diagnostic with an expected
 * message, hint and severity. The helpers build just enough of a match arm: a head, a pattern and
 * a null body. Each table case is pushed without arms, those it needs are then added through
 * `cases.back()`, and one loop at the end runs them all. A finding either names what is not
 * covered or is a warning that there is no `else`.
 */
#include "exhaustive.hpp"

#include <gtest/gtest.h>

#include "test_types.hpp"

namespace kiv::check {
namespace {

using namespace testing;

// Differs from the empty Span{} given to arms and patterns, so a diagnostic placed on an arm
// instead of on the whole match would be noticed.
const Span kSpan{0, 10, 20};

TypedMatchArm arm(TypedArmHead head, std::optional<TypedPattern> pattern, bool guarded = false) {
  TypedMatchArm a{head, std::move(pattern), TypedExpr{TypedExpr::NullLit{}}, std::nullopt, Span{}};
  // The guard is the constant `true`, there only to make the arm a guarded one.
  if (guarded) a.guard = Box<TypedExpr>(TypedExpr{TypedExpr::BoolLit{Span{}, true}});
  return a;
}
TypedMatchArm is_bool(bool v, bool guarded = false) {
  return arm(TypedArmHead::Is, TypedPattern{TypedPattern::Literal{TypedExpr{TypedExpr::BoolLit{Span{}, v}}}}, guarded);
}
TypedMatchArm is_int(int64_t v) {
  return arm(TypedArmHead::Is,
             TypedPattern{TypedPattern::Literal{TypedExpr{TypedExpr::IntLit{Type::int32(), v, Span{}}}}});
}
TypedMatchArm is_type(Type t) {
  return arm(TypedArmHead::Is, TypedPattern{TypedPattern::TypeTest{std::move(t), Span{}}});
}
TypedMatchArm binding(Type t) {
  return arm(TypedArmHead::Is, TypedPattern{TypedPattern::Binding{std::move(t), 1, Span{}}});
}
TypedMatchArm has_arm() { return arm(TypedArmHead::Has, TypedPattern{TypedPattern::Wildcard{Span{}}}); }
TypedMatchArm else_arm() { return arm(TypedArmHead::Else, std::nullopt); }
// Builds `is { "type": "error" }`, the record pattern that covers error_type() in the table below.
TypedMatchArm error_arm() {
  TypedRecordPatternField type_field{0, 0, "type", Type::string(),
                                     Box<TypedExpr>(TypedExpr{TypedExpr::StringLit{"error", Type::string(), Span{}}})};
  return arm(TypedArmHead::Is, TypedPattern{TypedPattern::Record{0, 0, {type_field}, Span{}}});
}

// A field compared with a text, as in `{ "kind": "a" }`. On the discriminant this selects a union
// member; on another field it narrows the pattern further.
TypedRecordPatternField tested_field(const char* name, const char* text) {
  return {1, 2, name, Type::string(), Box<TypedExpr>(TypedExpr{TypedExpr::StringLit{text, Type::string(), Span{}}})};
}
// Has no test expression, so it accepts whatever the field holds and does not reduce what the
// pattern covers.
TypedRecordPatternField bound_field(const char* name) { return {1, 3, name, Type::int32(), std::nullopt}; }
// Gives the field a pattern of its own, here an empty array pattern. Unlike bound_field it can
// reject a value, so the record pattern no longer covers its whole member.
TypedRecordPatternField nested_field(const char* name) {
  TypedRecordPatternField f{0, 0, name, Type::int32(), std::nullopt};
  f.nested = Box<TypedPattern>(TypedPattern{TypedPattern::Array{0, 0, {}, Span{}}});
  return f;
}
TypedMatchArm record_arm(std::vector<TypedRecordPatternField> fields) {
  return arm(TypedArmHead::Is, TypedPattern{TypedPattern::Record{0, 0, std::move(fields), Span{}}});
}

struct Finding {
  std::string message;
  std::optional<std::string> hint;
  bool warning;
};

// Also asserts what the table does not carry: each diagnostic sits on the match itself and has no
// related notes.
std::vector<Finding> findings(const Type& scrutinee, std::vector<TypedMatchArm> arms) {
  std::vector<Finding> out;
  for (const Diagnostic& d : check_exhaustive(scrutinee, arms, kSpan)) {
    EXPECT_EQ(d.span, kSpan);
    EXPECT_TRUE(d.related.empty());
    out.push_back({d.message, d.hint, d.is_warning()});
  }
  return out;
}

TEST(Exhaustiveness, Findings) {
  // ka and kb both have `kind`, with a different literal in each, which makes it the discriminant
  // of their union.
  Type ka = rec({{"kind", lit("a")}, {"x", Type::int32()}});
  Type kb = rec({{"kind", lit("b")}, {"y", Type::boolean()}});
  Type ka_other = rec({{"kind", lit("a")}, {"z", Type::string()}});
  // Two wordings of one warning: the short one is expected for Boolean, the one with advice for
  // String. Neither comes with a hint.
  const std::string no_else = "match may be non-exhaustive: no `else` arm.";
  const std::string no_else_add =
      "match may be non-exhaustive: no `else` arm. Add `else => ...` to handle unmatched cases.";
  struct Case {
    const char* what;
    Type scrutinee;
    std::vector<TypedMatchArm> arms;
    std::vector<Finding> want;
  };
  std::vector<Case> cases;
  cases.push_back({"both booleans", Type::boolean(), {}, {}});
  cases.back().arms.push_back(is_bool(true));
  // The expected list is empty although this arm has a guard: the arm is counted by its pattern,
  // so `false` is covered.
  cases.back().arms.push_back(is_bool(false, true));  // guards do not count
  cases.push_back(
      {"only true",
       Type::boolean(),
       {},
       {{"non-exhaustive Boolean match: `false` is not covered.", "Add `is false => ...` or an `else` arm.", false}}});
  cases.back().arms.push_back(is_bool(true));
  cases.push_back(
      {"only false",
       Type::boolean(),
       {},
       {{"non-exhaustive Boolean match: `true` is not covered.", "Add `is true => ...` or an `else` arm.", false}}});
  cases.back().arms.push_back(is_bool(false));
  // Neither this case nor the next has a `true` or `false` literal arm. The result is then the
  // general warning, not an error naming a missing value.
  cases.push_back({"boolean binding arm", Type::boolean(), {}, {{no_else, std::nullopt, true}}});
  cases.back().arms.push_back(binding(Type::boolean()));
  cases.push_back({"boolean no arms", Type::boolean(), {}, {{no_else, std::nullopt, true}}});
  // String has no finite list of values to tick off, so arms without an `else` lead to the warning
  // and never to a list of what is missing.
  cases.push_back({"string two arms", Type::string(), {}, {{no_else_add, std::nullopt, true}}});
  cases.back().arms.push_back(is_type(Type::string()));
  cases.back().arms.push_back(is_type(Type::string()));
  cases.push_back({"string with else", Type::string(), {}, {}});
  cases.back().arms.push_back(is_type(Type::string()));
  cases.back().arms.push_back(else_arm());
  // With no arms at all a String match gives no finding, unlike the Boolean one above.
  cases.push_back({"string no arms", Type::string(), {}, {}});
  // Taking 1 and 3 from 1 | 2 | 3 leaves 2. A literal is suggested by its value, as `is 2`.
  cases.push_back({"int literals",
                   uni({ilit(1), ilit(2), ilit(3)}),
                   {},
                   {{"non-exhaustive match: the following types are not covered: 2. Add an arm for 2 or an `else` arm.",
                     "Add `is 2 => ...` or a catch-all `else => ...` arm.", false}}});
  cases.back().arms.push_back(is_int(1));
  cases.back().arms.push_back(is_int(3));
  // The scrutinee need not be a union: a lone literal type is covered by an arm for that literal.
  cases.push_back({"lone int literal covered", ilit(7), {}, {}});
  cases.back().arms.push_back(is_int(7));
  // Int32 and Null are taken away and String is left, suggested by its type name.
  cases.push_back({"types",
                   uni({Type::int32(), Type::string(), Type::null()}),
                   {},
                   {{"non-exhaustive match: the following types are not covered: String. Add an `is String` arm or "
                     "an `else` arm.",
                     "Add `is String => ...` or a catch-all `else => ...` arm.", false}}});
  cases.back().arms.push_back(is_type(Type::int32()));
  cases.back().arms.push_back(is_type(Type::null()));
  cases.push_back({"discriminated records", uni({ka, kb}), {}, {}});
  // Covers ka through `kind` "a" alone, although its other field is `z` and not `x`. The next arm
  // has no second field and covers kb in the same way.
  cases.back().arms.push_back(is_type(ka_other));
  cases.back().arms.push_back(is_type(rec({{"kind", lit("b")}})));
  cases.push_back({"discriminated records by record patterns", uni({ka, kb}), {}, {}});
  // `x` is only bound, so testing `kind` is enough to cover ka. The arm for kb leaves `y` out,
  // which does no harm either.
  cases.back().arms.push_back(record_arm({tested_field("kind", "a"), bound_field("x")}));
  cases.back().arms.push_back(record_arm({tested_field("kind", "b")}));
  // The message spells out the whole uncovered type, while the suggested arm holds just the
  // discriminant, which is enough to select that member.
  cases.push_back({"record pattern left out: named by its discriminant",
                   uni({ka, kb}),
                   {},
                   {{"non-exhaustive match: the following types are not covered: { \"kind\": \"b\", \"y\": Boolean }. "
                     "Add an `is { \"kind\": \"b\" }` arm or an `else` arm.",
                     "Add `is { \"kind\": \"b\" } => ...` or a catch-all `else => ...` arm.", false}}});
  cases.back().arms.push_back(record_arm({tested_field("kind", "a")}));
  cases.push_back(
      {"record pattern left out: named by its type name",
       uni({Type::record(ka.fields(), std::string("KA")), kb}),
       {},
       {{"non-exhaustive match: the following types are not covered: KA. Add an `is KA` arm or an `else` arm.",
         "Add `is KA => ...` or a catch-all `else => ...` arm.", false}}});
  cases.back().arms.push_back(record_arm({tested_field("kind", "b")}));
  // A pattern that tests more than the discriminant does not match every value with that text.
  cases.push_back({"record patterns that test more cover nothing",
                   uni({ka, kb}),
                   {},
                   {{"non-exhaustive match: the following types are not covered: { \"kind\": \"a\", \"x\": Int32 } | "
                     "{ \"kind\": \"b\", \"y\": Boolean }. Add an `is { \"kind\": \"a\" }` arm or an `else` arm.",
                     "Add `is { \"kind\": \"a\" } => ...` or a catch-all `else => ...` arm.", false}}});
  // `kind` fits, but the nested pattern on `x` can fail, and the next arm tests `y` as well. Both
  // members stay uncovered; the message lists both and suggests an arm for the first.
  cases.back().arms.push_back(record_arm({tested_field("kind", "a"), nested_field("x")}));
  cases.back().arms.push_back(record_arm({tested_field("kind", "b"), tested_field("y", "t")}));
  cases.push_back({"error-shaped member", uni({Type::int32(), error_type()}), {}, {}});
  cases.back().arms.push_back(is_type(Type::int32()));
  cases.back().arms.push_back(error_arm());
  cases.push_back({"only has arms",
                   uni({Type::int32(), Type::string()}),
                   {},
                   {{"non-exhaustive match: the following types are not covered: Int32 | String. Add an `is Int32` "
                     "arm or an `else` arm.",
                     "Add `is Int32 => ...` or a catch-all `else => ...` arm.", false}}});
  // A wildcard under a `has` head takes no member away, so Int32 and String are both listed and
  // the suggestion names the first.
  cases.back().arms.push_back(has_arm());
  for (Case& c : cases) {
    // The arms are moved out, which is fine because each case runs once; `want` and `what` are
    // still needed below.
    auto got = findings(c.scrutinee, std::move(c.arms));
    // Must be an ASSERT, because the loop indexes both lists by the same `i`. A mismatch ends the
    // test, so later cases do not run.
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].message, c.want[i].message) << c.what;
      EXPECT_EQ(got[i].hint, c.want[i].hint) << c.what;
      EXPECT_EQ(got[i].warning, c.want[i].warning) << c.what;
    }
  }
}

}  // namespace
}  // namespace kiv::check
