/*
 * Checks how object literals are typed, first without an expected type, then against maps,
 * records, unions and aliases. Most cases are table rows that compare diagnostics and printed
 * types. Where the shape of the typed node matters, check_source runs the check and last_object
 * picks out the literal, whose fields, entries and type are then read directly. A few tests call
 * the expression checks on a checker prepared by hand, to see which state an abandoned attempt
 * leaves or whether a type guides the literal at all.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "checker_harness.hpp"

namespace kiv::check::testing {
namespace {

// The checked program, kept with its syntax tree (the typed tree points into neither).
struct Checked_ {
  parse::Program program;
  Checker checker;
  // Empty when the check failed; the messages in `errors` then tell why.
  std::optional<CheckedProgram> result;
  // Bare messages, without the "error" prefix and quoted source text that the table rows expect.
  std::vector<std::string> errors;
};

std::unique_ptr<Checked_> check_source(std::string_view src) {
  auto out = std::make_unique<Checked_>();
  out->program = parse_source(src);
  auto r = check_program(out->checker, out->program);
  if (auto* p = std::get_if<CheckedProgram>(&r)) out->result = std::move(*p);
  // Diagnostics are taken from the checker whatever the outcome, so a test can print them when it
  // expected success.
  for (const Diagnostic& d : out->checker.diagnostics) out->errors.push_back(d.message);
  return out;
}

// The value of the last `val` statement, which each fixture makes the object under test.
const TypedExpr::Object* last_object(const Checked_& checked) {
  // Null means that the check failed, that there is no `val`, or that the last one holds something
  // other than an object. Callers assert on the result before they use it.
  if (!checked.result) return nullptr;
  for (auto it = checked.result->stmts.rbegin(); it != checked.result->stmts.rend(); ++it)
    if (const auto* v = it->as<TypedStmt::Val>()) return v->value.as<TypedExpr::Object>();
  return nullptr;
}

// Keeps the order and the repeats of the typed node, which can differ from those in the object's
// type.
std::vector<std::string> field_keys(const TypedExpr::Object& o) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : o.fields) keys.push_back(k);
  return keys;
}

TEST(CheckerObjects, InferredRecordsAndMaps) {
  // Later entries win on type but not on position: in `{ "a": 1, ...s }` the spread turns `a` into
  // String while it stays first. Map values are joined instead of replaced, so 1 and 2.5 give
  // Float64, and 1 and true give `Int32 | Boolean`. One bracketed key is enough to make the
  // literal String-keyed, even when the key's value is an Int32.
  run_table({
      {"record from quoted keys",
       "val o = { \"a\": 1, \"b\": \"x\" }\n",
       {},
       {{"o", "{ \"a\": Int32, \"b\": String }"}}},
      {"a repeated key keeps its place and takes the last type",
       "val o = { \"a\": 1, \"b\": 2, \"a\": \"s\" }\n",
       {},
       {{"o", "{ \"a\": String, \"b\": Int32 }"}}},
      {"spread after a field",
       "val s = { \"a\": \"x\", \"b\": 2i64 }\nval o = { \"a\": 1, ...s }\n",
       {},
       {{"o", "{ \"a\": String, \"b\": Int64 }"}}},
      {"field after a spread",
       "val s = { \"a\": \"x\", \"b\": 2i64 }\nval o = { ...s, \"a\": 1 }\n",
       {},
       {{"o", "{ \"a\": Int32, \"b\": Int64 }"}}},
      {"spread of a non-record merges nothing",
       "val n = 1\nval o = { ...n, \"a\": 1 }\n",
       {},
       {{"o", "{ \"a\": Int32 }"}}},
      {"integer keys make an Int32-keyed map",
       "val o = { 1: \"a\", -2: \"b\", 5u8: \"c\" }\n",
       {},
       {{"o", "{ Int32: String }"}}},
      {"bracketed keys make a String-keyed map",
       "val k = 3\nval o = { [k]: 1, \"a\": 2.5 }\n",
       {},
       {{"o", "{ String: Float64 }"}}},
      {"map spread adds its values",
       "val m = { [\"x\"]: true }\nval o = { [\"y\"]: 1, ...m }\n",
       {},
       {{"o", "{ String: Int32 | Boolean }"}}},
  });
}

TEST(CheckerObjects, InferredLiteralErrors) {
  // The quoted text shows where each error points: mixed keys and spreads are reported at the
  // literal's opening brace, a bracketed key at its own bracket, and a stream at the value. A
  // stream is refused directly or as a union member, but not inside an array.
  run_table({
      {"integer and quoted keys",
       "val s = 1\nval o = { 1: s, \"b\": s }\n",
       {"error `{`: mixed key types in object literal: cannot mix integer keys and string keys (use all integer keys "
        "for `{ Int: T }` or all string keys for `{ String: T }`)"},
       {}},
      {"spread in an integer-keyed map",
       "val s = { \"a\": 1 }\nval o = { 1: \"a\", ...s }\n",
       {"error `{`: spread syntax is not supported in integer-keyed map literals"},
       {}},
      {"bracketed key in an integer-keyed map",
       "val k = \"a\"\nval o = { 1: \"a\", [k]: \"b\" }\n",
       {"error `[`: integer-keyed map literals must use integer literal keys"},
       {}},
      {"stream in a record field",
       "val f = (s: Stream<String>) => { \"s\": s }\n",
       {"error `s`: a Stream cannot be stored in an object field — keep it in a `val` binding (a Stream is an affine "
        "resource; v1 confines it to local bindings)"},
       {}},
      {"stream member of a union in a map value",
       "val f = (s: Stream<String> | Null) => { 1: s }\n",
       {"error `s`: a Stream cannot be stored in a map value — keep it in a `val` binding"},
       {}},
      {"an array of streams is not refused here", "val f = (s: Stream<String>[]) => { \"s\": s }\n", {}, {}},
  });
}

// A key that is neither a quoted name, an integer literal nor bracketed used to vanish silently.
TEST(CheckerObjects, KeysThatCannotBeTypedAreReported) {
  // Shared by the rows, each of which puts the offending key in front. `[1, 2]` counts as an array
  // literal, not as a computed key, since the brackets hold two elements.
  const char* msg = "an object key must be a quoted name, an integer literal or a computed key in brackets (`[key]`)";
  run_table({
      {"boolean key", "val o = { \"a\": 1, true: 2 }\n", {std::string("error `true`: ") + msg}, {}},
      {"two-element array key", "val o = { [1, 2]: 2 }\n", {std::string("error `[`: ") + msg}, {}},
      {"against a record type",
       "type P = { \"a\": \"x\" | \"y\" }\nval p: P = { \"a\": \"x\", false: 1 }\n",
       {std::string("error `false`: ") + msg},
       {}},
      {"integer key against a record type that is not numbered",
       "type P = { \"a\": \"x\" | Null }\nval p: P = { 7: 1 }\n",
       {"error `7`: integer key 7 names no field of the expected record type { \"a\": \"x\" | Null }"},
       {}},
  });
}

TEST(CheckerObjects, TypedNodesKeepEveryEntry) {
  auto c = check_source("val k = \"z\"\nval o = { [k]: 1, \"a\": 2, ...{ \"b\": 3 } }\n");
  const auto* o = last_object(*c);
  ASSERT_TRUE(o) << ::testing::PrintToString(c->errors);
  // The three kinds of entry are stored apart: quoted keys in `fields`, bracketed ones in
  // `entries`, spreads in `spreads`. A count that drops here means that part of the literal was
  // lost.
  EXPECT_EQ(field_keys(*o), std::vector<std::string>{"a"});
  EXPECT_EQ(o->entries.size(), 1u);
  EXPECT_EQ(o->spreads.size(), 1u);
  EXPECT_EQ(o->ty.str(), "{ String: Int32 }");

  auto dup = check_source("val o = { \"a\": 1, \"a\": \"s\", 1: 2 }\n");
  // The repeated `a` is allowed by itself; the integer key beside quoted ones makes this check
  // fail.
  EXPECT_FALSE(dup->result);
  auto ints = check_source("val o = { 1: \"x\", -2: \"y\", 1: \"z\" }\n");
  ASSERT_TRUE(last_object(*ints));
  // Integer keys are stored as decimal text with their sign. The repeated 1 stays in the node
  // twice, so no written value is dropped, although a record type would list a repeated key once.
  EXPECT_EQ(field_keys(*last_object(*ints)), (std::vector<std::string>{"1", "-2", "1"}));
}

TEST(CheckerObjects, AgainstExpectedMaps) {
  // The expected map is applied entry by entry, so an error points at the single value, computed
  // key or spread that does not fit, not at the whole literal. An empty literal has no entries to
  // infer from and takes the expected type as it is.
  run_table({
      {"values checked against the value type",
       "val m: { String: Int32 } = { \"a\": \"x\" }\n",
       {"error `\"x\"`: Expected type Int32, got String"},
       {}},
      {"empty literal takes the map", "val m: { Int32: String } = {}\n", {}, {{"m", "{ Int32: String }"}}},
      {"computed key checked against the key type",
       "val k = 1\nval m: { String: Int32 } = { [k]: 1 }\n",
       {"error `k`: Expected type String, got Int32"},
       {}},
      {"spread checked against the map",
       "val s = { \"a\": \"x\" }\nval m: { String: Int32 } = { ...s }\n",
       {"error `s`: Expected type { String: Int32 }, got { \"a\": String }"},
       {}},
  });
  // Without an expected type these literals would be Int32. Here keys and values both take Int64
  // from the annotation, negative key included.
  auto c = check_source("val m: { Int64: Int64 } = { 1: 2, -3: 4 }\n");
  const auto* o = last_object(*c);
  ASSERT_TRUE(o) << ::testing::PrintToString(c->errors);
  EXPECT_EQ(field_keys(*o), (std::vector<std::string>{"1", "-3"}));
  EXPECT_EQ(o->ty.str(), "{ Int64: Int64 }");
  EXPECT_EQ(o->fields[0].second.ty().str(), "Int64");
}

// Abandoning an integer-keyed map part-way leaves nothing of the attempt behind.
TEST(CheckerObjects, AbandonedMapAttemptLeavesNoTrace) {
  const char* src = "val s = \"x\"\nval k = \"a\"\nval m: { Int32: String } = { 1: s, [k]: s }\n";
  Outcome out = run_check(src);
  EXPECT_EQ(out.diagnostics,
            std::vector<std::string>{"error `[`: integer-keyed map literals must use integer literal keys"});
  // Occurrence 0 is the definition of `s` and 1 is the value after `1:`, which gets typed before
  // the bracketed key ends the attempt.
  std::size_t pos = find_word(src, "s", 1);
  // Both ends must match, so spans of the enclosing literal are not counted. A count of 2 would
  // mean that the value had been recorded twice.
  auto at_first_value = std::count_if(out.spans.begin(), out.spans.end(), [&](const TypedSpan& sp) {
    return sp.span.start == pos && sp.span.end == pos + 1;
  });
  EXPECT_EQ(at_first_value, 1);
}

TEST(CheckerObjects, AbandonedMapAttemptConsumesNoStream) {
  Checker c;
  // The returned id is what consumed_streams is keyed by, which is why the environment is built
  // here by hand and not from source.
  uint64_t st = c.env.define("st", Type::stream(Type::string()), false, std::nullopt);
  c.env.define("close", function_type({Type::stream(Type::string())}, Type::null()), false, std::nullopt);
  // A hand-made definition has only a name and a type; this adds the origin that an import from
  // `std/stream` would have.
  c.import_origins["close"] = ModuleName{"std/stream", "close"};
  // Both literals close the same stream. The first mixes an integer key with a quoted one and is
  // refused after `close(st)` has been written; the second has only the integer key.
  parse::Program p = parse_source("{ 1: close(st), \"a\": null }\n{ 1: close(st) }\n");
  auto expr = [&](uint32_t i) -> const parse::Expr& { return *p.stmts[i].as<parse::Stmt::ExprStmt>()->expr; };
  Type map = Type::map(Type::int32(), Type::null());

  auto abandoned = check_expr(c, expr(0), map);
  ASSERT_TRUE(failed(abandoned));
  EXPECT_EQ(std::get<Diagnostic>(abandoned).message.rfind("mixed key types", 0), 0u);
  // Has to be read before the second literal is checked, because both share this checker and the
  // second does consume the stream.
  EXPECT_EQ(c.consumed_streams.count(st), 0u);
  // The same call in a literal the map rules keep does consume the stream.
  ASSERT_FALSE(failed(check_expr(c, expr(1), map)));
  EXPECT_EQ(c.consumed_streams.count(st), 1u);
}

TEST(CheckerObjects, AgainstRecordTypes) {
  // Extra fields are accepted throughout, but errors stay at the single value: `"x": "no"` is
  // reported at "no" although `y` was written first. In a numbered record the integer key 0 stands
  // for the field named "0".
  run_table({
      {"plain record type takes the general path",
       "val p: { \"x\": Int32 } = { \"x\": 1, \"y\": 2 }\n",
       {},
       {{"p", "{ \"x\": Int32 }"}}},
      {"declared record value checked against its field",
       "type P = { \"x\": Int32, \"y\": Int64 }\nval p: P = { \"y\": 2, \"x\": \"no\" }\n",
       {"error `\"no\"`: Expected type Int32, got String"},
       {}},
      {"literal-typed field checks the literal",
       "val p: { \"mode\": \"on\" | \"off\" } = { \"mode\": \"of\" }\n",
       {"error `\"of\"`: Expected type \"on\" | \"off\", got \"of\""},
       {}},
      {"numbered record: an unknown key checks against a fresh variable",
       "val t: { \"0\": Int32, \"1\": String } = { 0: 1, 1: \"a\", 2: true }\n",
       {},
       {}},
      {"numbered record value mismatch",
       "val t: { \"0\": Int32, \"1\": String } = { 0: 1, 1: 2 }\n",
       {"error `2`: Expected type String, got Int32"},
       {}},
  });

  auto sealed =
      check_source("type P = { \"x\": Int32, \"y\": Int64 }\nval p: P = { \"y\": 2, \"x\": 1, \"extra\": true }\n");
  const auto* o = last_object(*sealed);
  ASSERT_TRUE(o) << ::testing::PrintToString(sealed->errors);
  EXPECT_TRUE(o->ty.declared());
  // Declared fields come first and in declared order, with the extra one after them. The literal
  // wrote `y` before `x`, and that order survives only in the node's fields, checked next.
  EXPECT_EQ(o->ty.str(), "{ \"x\": Int32, \"y\": Int64, \"extra\": Boolean }");
  EXPECT_EQ(field_keys(*o), (std::vector<std::string>{"y", "x", "extra"}));

  auto numbered = check_source("val t: { \"0\": Int32, \"1\": String } = { 0: 1, 1: \"a\", 2: true }\n");
  ASSERT_TRUE(last_object(*numbered));
  // Key 2 is accepted without an error, yet the type lists only the two declared fields.
  EXPECT_EQ(last_object(*numbered)->ty.str(), "{ \"0\": Int32, \"1\": String }");
}

TEST(CheckerObjects, RecordTypesThatDoNotSteerTheLiteral) {
  // Missing a required field: the general path reports the mismatch of the whole literal.
  auto missing = check_source("type P = { \"x\": Int32, \"y\": Int64 }\nval p: P = { \"x\": 1 }\n");
  // `y` is required, so the record does not guide the literal and there is one error about the
  // whole literal instead of one per field. Only the start of the message is compared.
  EXPECT_FALSE(missing->result);
  ASSERT_EQ(missing->errors.size(), 1u);
  EXPECT_EQ(missing->errors[0].rfind("Expected type P, got { \"x\": Int32 }", 0), 0u) << missing->errors[0];
  // A field that may be left out is no obstacle.
  auto optional = check_source("type P = { \"x\": Int32, \"y\": Int64 | Null }\nval p: P = { \"x\": 1 }\n");
  ASSERT_TRUE(last_object(*optional)) << ::testing::PrintToString(optional->errors);
  // The omitted `y` is not filled in: the literal's type lists just what was written.
  EXPECT_EQ(last_object(*optional)->ty.str(), "{ \"x\": Int32 }");
}

TEST(CheckerObjects, DiscriminatedUnionsPickTheirMemberByTag) {
  const char* shape =
      "type Shape = { \"kind\": \"circle\", \"r\": Float64 } | { \"kind\": \"square\", \"side\": Float64 }\n";
  // The tag must be a literal in the source. With `val t = "a"`, writing `"t": t` matches no
  // member, although the value would be right. The error lists the possible tags sorted and
  // without repeats, so members tagged b, a and b print as ["a", "b"].
  run_table({
      {"tag picks the member",
       "type Shape = { \"kind\": \"circle\", \"r\": Float64 } | { \"kind\": \"square\", \"side\": Float64 }\n"
       "val s: Shape = { \"kind\": \"square\", \"side\": 2 }\n",
       {},
       {}},
      {"value checked against the picked member",
       "type Shape = { \"kind\": \"circle\", \"r\": Float64 } | { \"kind\": \"square\", \"side\": Float64 }\n"
       "val s: Shape = { \"kind\": \"circle\", \"r\": \"big\" }\n",
       {"error `\"big\"`: Expected type Float64, got String"},
       {}},
      {"unknown tag",
       "type Shape = { \"kind\": \"circle\", \"r\": Float64 } | { \"kind\": \"square\", \"side\": Float64 }\n"
       "val s: Shape = { \"kind\": \"tri\" }\n",
       {"error `{`: Object does not match any variant of { \"kind\": \"circle\", \"r\": Float64 } | { \"kind\": "
        "\"square\", \"side\": Float64 }; expected a discriminant tag in [\"circle\", \"square\"]"},
       {}},
      {"tags listed sorted and once; empty literal matches nothing",
       "type U = { \"t\": \"b\" } | { \"t\": \"a\" } | { \"t\": \"b\", \"n\": Int32 }\nval u: U = {}\n",
       {"error `{`: Object does not match any variant of { \"t\": \"b\" } | { \"t\": \"a\" } | { \"t\": \"b\", \"n\": "
        "Int32 }; expected a discriminant tag in [\"a\", \"b\"]"},
       {}},
      {"a tag written through a variable matches nothing",
       "type U = { \"t\": \"a\" } | { \"t\": \"b\" }\nval t = \"a\"\nval u: U = { \"t\": t }\n",
       {"error `{`: Object does not match any variant of { \"t\": \"a\" } | { \"t\": \"b\" }; expected a discriminant "
        "tag in [\"a\", \"b\"]"},
       {}},
  });
  // The tag is written last here, so picking the member must not depend on the tag coming first.
  auto c = check_source(std::string(shape) + "val s: Shape = { \"side\": 2, \"kind\": \"square\" }\n");
  const auto* o = last_object(*c);
  ASSERT_TRUE(o) << ::testing::PrintToString(c->errors);
  // A union member is not sealed: each field records the value's own type.
  EXPECT_FALSE(o->ty.declared());
  // The 2 was checked against the picked member and became Float64, while the fields keep the
  // order of the literal.
  EXPECT_EQ(o->ty.str(), "{ \"side\": Float64, \"kind\": \"square\" }");
}

TEST(CheckerObjects, UnionsWithoutTagsPickTheOneRecordTheLiteralFills) {
  // `{ "b": 1 }` has the field that B needs, so B is picked and the error concerns the 1 alone. `{
  // "c": 1 }` fills neither record, and the error then covers the literal and lists both
  // candidates.
  run_table({
      {"one member fits",
       "type A = { \"a\": Int32 }\ntype B = { \"b\": String }\nval x: A | B = { \"b\": 1 }\n",
       {"error `1`: Expected type String, got Int32"},
       {}},
      {"no member fits: the general path judges the whole literal",
       "type A = { \"a\": Int32 }\ntype B = { \"b\": String }\nval x: A | B = { \"c\": 1 }\n",
       {"error `{`: Expected type A | B, got { \"c\": Int32 }\n  ↳ `{ \"c\": Int32 }` is not assignable to any of: "
        "`A`, `B`"},
       {}},
  });
  auto c = check_source("type A = { \"a\": Int32 }\ntype B = { \"b\": String }\nval x: A | B = { \"b\": \"s\" }\n");
  const auto* o = last_object(*c);
  ASSERT_TRUE(o) << ::testing::PrintToString(c->errors);
  EXPECT_EQ(o->ty.str(), "{ \"b\": String }");
}

TEST(CheckerObjects, SealedRecordsKeepFixedLayoutFieldTypes) {
  // A discriminated union field keeps its declared type, so the record seals.
  auto c = check_source(
      "type Shape = { \"kind\": \"circle\", \"r\": Float64 } | { \"kind\": \"square\", \"side\": Float64 }\n"
      "type Holder = { \"label\": \"a\" | \"b\", \"shape\": Shape }\n"
      "val h: Holder = { \"shape\": { \"kind\": \"circle\", \"r\": 1.0 }, \"label\": \"a\" }\n");
  const auto* o = last_object(*c);
  ASSERT_TRUE(o) << ::testing::PrintToString(c->errors);
  EXPECT_TRUE(o->ty.declared());
  // The literal holds a circle, but the field must keep the whole declared union, both members,
  // and not shrink to the one that was written.
  const Type* shape = o->ty.fields().find("shape");
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->str(), "{ \"kind\": \"circle\", \"r\": Float64 } | { \"kind\": \"square\", \"side\": Float64 }");
  // `label` is declared first and written second; the sealed type follows the declaration.
  EXPECT_EQ(o->ty.fields().at(0).first, "label");
}

TEST(CheckerObjects, LiteralsAgainstTypesOfLiteralKeys) {
  // The alias is looked through: the error for "of" prints the literals behind `Mode`, not its
  // name. Integer literals follow the same rule, so 3 against `1 | 2` is reported as 3 and not as
  // Int32.
  run_table({
      {"string literal among the keys of an alias", "type Mode = \"on\" | \"off\"\nval m: Mode = \"on\"\n", {}, {}},
      {"string literal not among them",
       "type Mode = \"on\" | \"off\"\nval m: Mode = \"of\"\n",
       {"error `\"of\"`: Expected type \"on\" | \"off\", got \"of\""},
       {}},
      {"integer literal among integer keys", "val n: 1 | 2 = 2\n", {}, {}},
      {"integer literal not among them", "val n: 1 | 2 = 3\n", {"error `3`: Expected type 1 | 2, got 3"}, {}},
  });
}

TEST(CheckerObjects, AliasesOfPlainDeclarationsSteerLikeTheirType) {
  // Declarations are put straight into the environment so that check_object_literal can be called
  // alone, without the general path that would otherwise take over.
  Checker c;
  RecordFields f;
  f.insert_or_assign("t", Type::string_literal("a"));
  c.env.define_type_decl("R", {}, Type::record(f, std::string("R"), true));
  // One alias leading to another name: the literal is checked against `Alias`, which has to be
  // followed to R and then to its record.
  c.env.define_type_decl("Alias", {}, Type::alias("R"));
  c.env.define_type_decl("Gen", {"T"}, Type::record(f));
  parse::Program p = parse_source("{ \"t\": \"a\" }\n");
  const auto& obj = *p.stmts[0].as<parse::Stmt::ExprStmt>()->expr->as<parse::Expr::Object>();
  auto through_alias = check_object_literal(c, obj, Type::alias("Alias"));
  // The result has two layers: an empty optional means that the type does not guide the literal, a
  // filled one holds either an expression or a failure. Presence must be tested before the
  // content.
  ASSERT_TRUE(through_alias && !failed(*through_alias));
  EXPECT_TRUE(std::get<TypedExpr>(*through_alias).ty().declared());
  // A generic declaration named without arguments, an undeclared name and a type that is no record
  // must all come back empty, which is not an error but leaves the literal to the caller.
  EXPECT_FALSE(check_object_literal(c, obj, Type::alias("Gen")));
  EXPECT_FALSE(check_object_literal(c, obj, Type::alias("Nowhere")));
  EXPECT_FALSE(check_object_literal(c, obj, Type::string()));
}

}  // namespace
}  // namespace kiv::check::testing
