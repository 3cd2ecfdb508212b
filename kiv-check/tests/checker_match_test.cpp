/*
 * Checks `match` expressions in three respects: the type the subject has inside an arm, the type
 * of the whole match, and the report on cases left uncovered. An unguarded type arm takes its type
 * out of the subject, and the arms after it see what is left, so the order of arms decides the
 * expected types. Most tests are run_table rows that put shared type declarations in front of a
 * short function. The last two look at checking time and at the types stored in the checked
 * program.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "checker_harness.hpp"

namespace kiv::check::testing {
namespace {

// Two record types without a common field. The text must not contain the word `x`, or the `nth`
// counts of the rows that begin with it would shift.
const std::string kAB = "type A = { \"a\": Int32 }\ntype B = { \"b\": String }\n";

// A guard may fail, so `is null when g` leaves Null for later arms, while a guarded arm still
// narrows its own body. Once A is taken from `A | B`, the rest is the single type B, and an `is B`
// arm does not reduce it further. `is y` binds the full subject type but does not count as
// covering B.
TEST(CheckerMatch, SubjectNarrowing) {
  // The last number picks an occurrence, counted from 0 over the whole source. In the first row
  // the parameter is `x` 0, the subject 1, the A arm 2 and the else arm 3. Row text added before
  // an occurrence can shift it.
  run_table({
      {"null arm, type arm, else arm",
       kAB + "val f = (x: A | B | Null) => match x\n  is null => 0\n  is A => x\n  else => x\n",
       {},
       {{"x", "A", 2}, {"x", "B", 3}}},
      {"a guarded arm takes nothing out",
       kAB + "val f = (x: A | B | Null, g: Boolean) => match x\n  is null when g => 0\n  is A => x\n  else => x\n",
       {},
       {{"x", "B | Null", 3}}},
      {"a single rest is no longer a union",
       kAB + "val f = (x: A | B) => match x\n  is A => 1\n  is B => 2\n  else => x\n",
       {},
       {{"x", "B", 2}}},
      {"unrelated type test narrows to the tested type",
       "val f = (x: Int32) => match x\n  is String => x\n  else => \"\"\n",
       {},
       {{"x", "String", 2}}},
      {"binding gets the full type, the subject the rest",
       kAB + "val f = (x: A | B) => match x\n  is A => 0\n  is y => (x, y)\n",
       {"error `match`: non-exhaustive match: the following types are not covered: B. Add an `is B` arm or an `else` "
        "arm."},
       {{"x", "B", 2}, {"y", "A | B", 1}}},
      {"a call subject narrows nothing but binds names",
       kAB +
           "val g = (v: A | B): A | B => v\nval f = (x: A | B) => match g(x)\n  is A => x\n  is y => y\n  else => x\n",
       {},
       {{"x", "A | B", 2}, {"y", "A | B", 1}}},
      // `Error` is tested by a record pattern, yet narrows its arm's subject to the
      // error record as any record type's arm does; the arms after it see the rest.
      {"error arm narrows to the error record and takes it out of later arms",
       "val f = (r: Int32 | Error) => match r\n  is Error => r\n  else => r\n"
       "val g = (r: String | Error) => match r\n  is Error => r[\"message\"]\n  is String => r\n",
       {},
       {{"r", "{ \"type\": String, \"message\": String }", 2},
        {"r", "Int32", 3},
        {"r", "{ \"type\": String, \"message\": String }", 6},
        {"r", "String", 7}}},
      {"a guarded error arm narrows too",
       "val f = (r: Int32 | Error, g: Boolean) => match r\n  is Error when g => r\n  else => r\n",
       {},
       {{"r", "{ \"type\": String, \"message\": String }", 2},
        {"r", "Int32 | { \"type\": String, \"message\": String }", 3}}},
      {"has arm sees the rest",
       kAB + "val f = (x: A | B) => match x\n  is A => 0\n  has { \"b\": v } => x\n  else => 0\n",
       {},
       {{"x", "B", 2}}},
      {"pattern names end with their arm",
       "val f = (x: Int32) => match x\n  is n => n\n  else => n\n",
       {"error `n`: Undefined variable 'n'"},
       {}},
      {"guard must be boolean",
       "val f = (x: Int32) => match x\n  is n when n => 1\n  else => 2\n",
       {"error `n`: Expected type Boolean, got Int32"},
       {}},
  });
}

// `[]` has type `Never[]`, which disappears beside `Int32[]` but stays beside Null, where no other
// array can absorb it. A match without arms is Never. With a declared result the expected type
// reaches into the arms: the literal 1 is accepted as Int8, and `true` is reported at its own
// place.
TEST(CheckerMatch, MatchTypes) {
  run_table({
      {"arms join",
       "val f = (b: Boolean) => match b\n  is true => 1\n  is false => \"s\"\nval r = f(true)\n",
       {},
       {{"r", "Int32 | String"}}},
      {"empty array arm takes the other arrays",
       "val f = (b: Boolean, xs: Int32[]) => match b\n  is true => []\n  is false => xs\nval r = f(true, [])\n",
       {},
       {{"r", "Int32[]"}}},
      {"empty array arm never loses a null arm",
       "val f = (b: Boolean) => match b\n  is true => []\n  is false => null\nval r = f(true)\n",
       {},
       {{"r", "Never[] | Null"}}},
      {"no arms", "val f = (n: Int32) => match n\nval r = f(1)\n", {}, {{"r", "Never"}}},
      {"failing arm body",
       "val f = (n: Int32) => match n\n  is 1 => nope\n  else => 2\n",
       {"error `nope`: Undefined variable 'nope'"},
       {}},
      {"checked arms",
       "val f = (n: Int32): Int8 => match n\n  is 1 => 1\n  else => true\n",
       {"error `true`: Expected type Int8, got Boolean"},
       {}},
  });
}

// Missing cases are an error when they can be listed: one Boolean value, a union member or a
// literal. A Boolean match with neither literal gets just a warning, since a binding like `c`
// covers nothing. Int32 has no list of cases, so it warns too, but stays silent when there are no
// arms.
TEST(CheckerMatch, ExhaustivenessFindings) {
  run_table({
      {"boolean without false",
       "val f = (b: Boolean) => match b\n  is true => 1\n",
       {"error `match`: non-exhaustive Boolean match: `false` is not covered."},
       {}},
      {"boolean without true",
       "val f = (b: Boolean) => match b\n  is false => 1\n",
       {"error `match`: non-exhaustive Boolean match: `true` is not covered."},
       {}},
      {"boolean with neither",
       "val f = (b: Boolean) => match b\n  is c => 1\n",
       {"warning `match`: match may be non-exhaustive: no `else` arm."},
       {}},
      {"boolean with no arms",
       "val f = (b: Boolean) => match b\n",
       {"warning `match`: match may be non-exhaustive: no `else` arm."},
       {}},
      {"union member not covered",
       kAB + "val f = (x: A | B | Null) => match x\n  is A => 1\n  is null => 2\n",
       {"error `match`: non-exhaustive match: the following types are not covered: B. Add an `is B` arm or an `else` "
        "arm."},
       {}},
      {"union covered", kAB + "val f = (x: A | B) => match x\n  is A => 1\n  is B => 2\n", {}, {}},
      {"integer literals",
       "type D = 1 | 2 | 3\nval f = (d: D) => match d\n  is 1 => 1\n  is 3 => 3\n",
       {"error `match`: non-exhaustive match: the following types are not covered: 2. Add an arm for 2 or an `else` "
        "arm."},
       {}},
      {"other subject without else",
       "val f = (n: Int32) => match n\n  is 1 => 1\n",
       {"warning `match`: match may be non-exhaustive: no `else` arm. Add `else => ...` to handle unmatched cases."},
       {}},
      {"other subject without arms", "val f = (n: Int32) => match n\n", {}, {}},
      {"else covers everything", "val f = (b: Boolean) => match b\n  else => 1\n", {}, {}},
      {"error arm covers the error record",
       "val f = (r: Int32 | Error) => match r\n  is Int32 => 1\n  is Error => 2\n",
       {},
       {}},
  });
}

// `kind` holds a different literal in each member, which lets a record pattern tell them apart.
// The union written as `AB` reports a missing member by its fields, the one written as `A | B` by
// its name.
const std::string kKinds =
    "type A = { \"kind\": \"a\", \"n\": Int32 }\ntype B = { \"kind\": \"b\" }\ntype AB = A | B\n";

// Record patterns that test the discriminant and only bind or ignore the rest
// cover the member with that text; the hint names a pattern one can write.
TEST(CheckerMatch, DiscriminatedUnionsByRecordPatterns) {
  // Covers A because `n` merely binds; a literal in that place would also test the field and cover
  // nothing.
  const std::string arm_a = "  is { \"kind\": \"a\", \"n\": n } => n\n";
  run_table({
      {"both members by record patterns",
       kKinds + "val f = (x: AB) => match x\n" + arm_a + "  is { \"kind\": \"b\" } => 0\n",
       {},
       {}},
      {"a record pattern beside a type arm", kKinds + "val f = (x: AB) => match x\n  is B => 0\n" + arm_a, {}, {}},
      {"ignored fields and a rest still cover",
       kKinds +
           "val f = (x: AB) => match x\n  is { \"kind\": \"a\", \"n\": _, ...r } => 1\n  is { \"kind\": \"b\" } => 0\n",
       {},
       {}},
      {"one member left out",
       kKinds + "val f = (x: AB) => match x\n" + arm_a,
       {"error `match`: non-exhaustive match: the following types are not covered: { \"kind\": \"b\" }. Add an `is { "
        "\"kind\": \"b\" }` arm or an `else` arm."},
       {}},
      {"an unnamed member is named by its discriminant",
       "val f = (x: { \"kind\": \"a\", \"n\": Int32 } | { \"kind\": \"b\" }) => match x\n  is { \"kind\": \"b\" } => "
       "0\n",
       {"error `match`: non-exhaustive match: the following types are not covered: { \"kind\": \"a\", \"n\": Int32 }. "
        "Add "
        "an `is { \"kind\": \"a\" }` arm or an `else` arm."},
       {}},
      {"a named member by its name",
       kKinds + "val f = (x: A | B) => match x\n  is { \"kind\": \"b\" } => 0\n",
       {"error `match`: non-exhaustive match: the following types are not covered: A. Add an `is A` arm or an `else` "
        "arm."},
       {}},
      {"a pattern that tests another field covers nothing",
       "type P = { \"kind\": \"p\", \"tag\": String }\ntype Q = { \"kind\": \"q\" }\n"
       "val f = (x: P | Q) => match x\n  is { \"kind\": \"p\", \"tag\": \"t\" } => 1\n  is Q => 0\n",
       {"error `match`: non-exhaustive match: the following types are not covered: P. Add an `is P` arm or an `else` "
        "arm."},
       {}},
  });
}

// Finds the value of the `val` named `name` in a checked program.
// Each arm sees what the arms before it left of the subject. Worked out afresh
// from the first arm for every arm, 100,000 arms took about half a minute; the
// bound is far above the linear time and far below the old one.
TEST(CheckerMatch, LongMatchIsCheckedInTimeLinearInItsArms) {
  std::string text = kAB + "val f = (x: A | B | Null) => match x\n  is null => 0\n";
  // The first of these arms already removes A. The others take nothing more away, but what is left
  // must still be worked out for them.
  for (int i = 0; i < 100000; ++i) text += "  is A => 1\n";
  text += "  else => x\n";
  auto start = std::chrono::steady_clock::now();
  Outcome out = run_check(text);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(out.ok);
  // The repeated arms do not mention `x`, so the one in the else arm is occurrence 2, after the
  // parameter and the subject. Null and A are gone by then.
  EXPECT_EQ(type_at(text, out, "x", 2), "B");
  EXPECT_LT(seconds, 10.0);
}

// Looks at top-level statements only and gives null when the name is absent. The pointer refers
// into `p`, which has to outlive it.
const TypedExpr* value_of(const CheckedProgram& p, std::string_view name) {
  for (const TypedStmt& s : p.stmts)
    if (const auto* v = s.as<TypedStmt::Val>(); v && v->name == name) return &v->value;
  return nullptr;
}

// Both arms, and both branches of the `if`, have type C, yet the stored type must be the annotated
// `C | S`.
TEST(CheckerMatch, CheckedMatchAgainstDiscriminatedUnionHasTheUnionType) {
  // `g` calls itself, which gives a value of type C without writing a record literal; the program
  // is only checked, not run.
  std::string src =
      "type C = { \"kind\": \"c\", \"r\": Float64 }\n"
      "type S = { \"kind\": \"s\", \"w\": Float64 }\n"
      "val g = (): C => g()\n"
      "val c = g()\n"
      "val n = 1\n"
      "val m: C | S = match n\n  is 1 => c\n  else => c\n"
      "val i: C | S = if true then c else c\n";
  parse::Program program = parse_source(src);
  Checker checker;
  auto result = check_program(checker, program);
  ASSERT_TRUE(std::holds_alternative<CheckedProgram>(result));
  const auto& checked = std::get<CheckedProgram>(result);
  for (const char* name : {"m", "i"}) {
    const TypedExpr* value = value_of(checked, name);
    ASSERT_NE(value, nullptr) << name;
    EXPECT_EQ(value->ty().str(), "C | S") << name;
  }
}

}  // namespace
}  // namespace kiv::check::testing
