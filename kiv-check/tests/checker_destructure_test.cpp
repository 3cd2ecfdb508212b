/*
 * Runs the checker on destructuring `val` statements and pins the types their names receive, the
 * shadowing errors they raise and the typed statements they become. Most tests hand run_table rows
 * made of a case name, a source text, the expected diagnostics and the expected type at a name.
 * The last two tests work on the typed statements themselves, to see slot types, indexes and the
 * hidden binding that holds the destructured value.
 */
#include <gtest/gtest.h>

#include "checker_harness.hpp"

namespace kiv::check::testing {
namespace {

// One whole statement with its own newline, so a test can append its pattern directly. The record
// has just the keys a and c; a pattern that asks for b takes the missing-field path.
const char* const kRecord = "val r: { \"a\": Int32, \"c\": String } = { \"a\": 1, \"c\": \"hello\" }\n";

// A record type with known fields separates present from absent: a gives Int32, while b gives Null
// without a diagnostic. A map has no fixed keys, so its field is AnyVal even though its values are
// Int32. Results are copied into x and y because the pattern names themselves carry no typed span
// to look up.
TEST(CheckerDestructure, RecordPatterns) {
  std::string shorthand = std::string(kRecord) + "val { a, b } = r\nval x = a\nval y = b\n";
  std::string keyed = std::string(kRecord) + "val { \"c\": label } = r\nval x = label\n";
  std::string rest = std::string(kRecord) + "val { a, ...others } = r\nval x = others\n";
  run_table({
      {"shorthand fields take the record's types, a missing one is Null",
       shorthand.c_str(),
       {},
       {{"x", "Int32"}, {"y", "Null"}}},
      {"a written key binds another name", keyed.c_str(), {}, {{"x", "String"}}},
      {"the rest is open, not a record of what is left", rest.c_str(), {}, {{"x", "AnyVal"}}},
      {"a map value gives open fields",
       "val f = (m: { String: Int32 }) =>\n  val { a } = m\n  val x = a\n  x\n",
       {},
       {{"x", "AnyVal"}}},
      {"an inferred open value gives open fields",
       "val f = (v) =>\n  val { a } = v\n  val x = a\n  x\n",
       {},
       {{"x", "AnyVal"}}},
  });
}

// A tuple has one type per slot: in (1, "s") slot 0 is Int32, slot 1 is String, and slot 2 does
// not exist and becomes Never, where a missing record field would be Null. An array has a single
// element type, which the rest wraps again: Int64[] gives Int64 for first and Int64[] for tail.
TEST(CheckerDestructure, ArrayPatterns) {
  run_table({
      {"tuple slots, Never past the end, an open rest",
       "val [a, b, c, ...more] = (1, \"s\")\nval x = a\nval y = b\nval z = c\nval w = more\n",
       {},
       {{"x", "Int32"}, {"y", "String"}, {"z", "Never"}, {"w", "AnyVal[]"}}},
      {"array elements and the rest",
       "val xs: Int64[] = [1, 2]\nval [first, ...tail] = xs\nval x = first\nval y = tail\n",
       {},
       {{"x", "Int64"}, {"y", "Int64[]"}}},
      {"a string gives open elements", "val [ch] = \"abc\"\nval x = ch\n", {}, {{"x", "AnyVal"}}},
      {"a literal element binds nothing", "val [a, 5] = (1, 2)\nval x = a\n", {}, {{"x", "Int32"}}},
      {"an empty literal still needs an annotation",
       "val [a] = []\n",
       {"error `[`: cannot infer the element type of an empty array literal; add a type annotation, e.g. `val xs: "
        "Int32[] = []`"},
       {}},
  });
}

// Error position differs by name: an array element is reported at the name itself, a record rest
// at the `val` that starts the statement. The third case puts patterns both outside and inside a
// function, so hidden bindings such as `__destr_arr` meet in nested scopes and must stay exempt
// from the shadowing rule.
TEST(CheckerDestructure, ShadowingAndDeclaredSpans) {
  run_table({
      {"a pattern name that reuses an outer name is reported",
       "val x = 1\nval f = () =>\n  val [x] = [2]\n  x\n",
       {"error `x`: `x` shadows a binding from an enclosing scope"},
       {}},
      {"a record rest that reuses an outer name is reported at the statement",
       "val rest = 1\nval f = (v) =>\n  val { a, ...rest } = v\n  a\n",
       {"error `val`: `rest` shadows a binding from an enclosing scope"},
       {}},
      {"the hidden names never are",
       "val [a] = [1]\nval { b } = { \"b\": 2 }\nval f = () =>\n  val [c, 7] = [3]\n  val { d } = { \"d\": 4 }\n  c\n",
       {},
       {}},
      {"pattern names add no declaration span of their own",
       "val [a] = [1]\nval { b } = { \"b\": 2 }\n",
       {},
       {{"a", "<no typed span>"}, {"b", "<no typed span>"}}},
  });
}

// Nested patterns bind every name the user wrote, with what the shape
// around them offers; none is left undefined.
TEST(CheckerDestructure, NestedPatternsBindTheirNames) {
  std::string nested_record =
      "val r: { \"p\": { \"q\": Int32, \"s\": String[] } } = { \"p\": { \"q\": 1, \"s\": [\"t\"] } }\n"
      "val { \"p\": { q, \"s\": [first, ...others] } } = r\n"
      "val x = q\nval y = first\nval z = others\n";
  // Absence does not pass inward: slot 2 of the two-slot tuple is missing, yet d inside `[d]` is
  // AnyVal rather than Never, and c under the missing key "b" is AnyVal rather than Null.
  run_table({
      {"record in record, array in record",
       nested_record.c_str(),
       {},
       {{"x", "Int32"}, {"y", "String"}, {"z", "String[]"}}},
      {"tuple in tuple; a slot past the end leaves its names open",
       "val t = (1, (\"s\", true))\nval [a, [b, c], [d]] = t\nval x = b\nval y = c\nval z = d\n",
       {},
       {{"x", "String"}, {"y", "Boolean"}, {"z", "AnyVal"}}},
      {"unknown shapes leave the inner names open",
       "val f = (v) =>\n  val { \"k\": { inner, ...more }, \"l\": [e] } = v\n  val x = inner\n  val y = more\n  val z "
       "= "
       "e\n  x\n",
       {},
       {{"x", "AnyVal"}, {"y", "AnyVal"}, {"z", "AnyVal"}}},
      {"a missing field leaves its inner names open",
       "val r: { \"a\": Int32 } = { \"a\": 1 }\nval { \"b\": { c } } = r\nval x = c\n",
       {},
       {{"x", "AnyVal"}}},
      {"inner names are shadow-checked too",
       "val q = 1\nval f = (v) =>\n  val { \"p\": { q } } = v\n  q\n",
       {"error `q`: `q` shadows a binding from an enclosing scope"},
       {}},
  });
}

TEST(CheckerDestructure, DeepNestingStillBindsEveryName) {
  // The record pattern sits inside 220 arrays plus the outer one. Since v has an open type, each
  // level offers AnyVal, and both innermost names must still arrive with that type.
  std::string open(220, '[');
  std::string close(220, ']');
  std::string src = "val f = (v) =>\n  val [a, " + open + "{ deep, ...more }" + close +
                    "] = v\n  val x = deep\n"
                    "  val y = more\n  a\n";
  Outcome out = run_check(src);
  EXPECT_EQ(out.diagnostics, std::vector<std::string>{});
  EXPECT_EQ(type_at(src, out, "x"), "AnyVal");
  EXPECT_EQ(type_at(src, out, "y"), "AnyVal");
}

// The typed statements a destructuring `val` hands on.
std::vector<TypedStmt> checked_stmts(std::string_view src, Checker& checker) {
  parse::Program program = parse_source(src);
  auto result = check_program(checker, program);
  // A failed check yields an empty vector, so callers assert the size before they index.
  if (!std::holds_alternative<CheckedProgram>(result)) return {};
  return std::move(std::get<CheckedProgram>(result).stmts);
}

TEST(CheckerDestructure, TypedStatementsRecordEverySlot) {
  Checker checker;
  std::string src = std::string(kRecord) + "val { a, b, \"c\": { d } } = r\n";
  std::vector<TypedStmt> stmts = checked_stmts(src, checker);
  // The nested pattern adds no top-level statement: one for the record, one for the whole
  // destructuring.
  ASSERT_EQ(stmts.size(), 2u);
  const auto* obj = stmts[1].as<TypedStmt::ObjectDestructure>();
  ASSERT_NE(obj, nullptr);
  EXPECT_FALSE(obj->has_rest);
  EXPECT_EQ(obj->value_ty.str(), "{ \"a\": Int32, \"c\": String }");
  ASSERT_EQ(obj->fields.size(), 3u);
  std::vector<std::pair<std::string, std::string>> fields;
  for (const DestructuredField& f : obj->fields) fields.emplace_back(f.key, f.ty.str());
  // Key "c" keeps the String of its field although a nested pattern takes it apart, and the absent
  // b still gets a slot, typed Null.
  EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{{"a", "Int32"}, {"b", "Null"}, {"c", "String"}}));
  EXPECT_NE(obj->fields[0].binding_id, obj->temp_binding_id);

  Checker arrays;
  stmts = checked_stmts("val [p, [q], ...rest] = (1, (2, 3))\n", arrays);
  ASSERT_EQ(stmts.size(), 1u);
  const auto* arr = stmts[0].as<TypedStmt::ArrayDestructure>();
  ASSERT_NE(arr, nullptr);
  // The rest is kept apart from the elements, so three pattern entries give two elements.
  ASSERT_EQ(arr->elements.size(), 2u);
  EXPECT_EQ(arr->elements[1].index, 1u);
  EXPECT_EQ(arr->elements[1].ty.str(), "[Int32, Int32]");
  // The shared element type of a tuple is open; the precise types live in the individual slots.
  EXPECT_EQ(arr->element_ty.str(), "AnyVal");
  ASSERT_TRUE(arr->rest_ty.has_value());
  EXPECT_EQ(arr->rest_ty->str(), "AnyVal[]");
}

// An alias of an array is followed one step for the elements, while the
// hidden binding keeps the alias itself.
TEST(CheckerDestructure, AliasOfArrayGivesItsElements) {
  Checker checker;
  // This test calls check_array_destructure directly, so it sets up the builtins and the alias
  // itself.
  register_builtins(checker);
  checker.env.define_type_decl("Ints", {}, Type::array(Type::int32()));
  parse::Program program = parse_source("val [a, ...rest] = xs\n");
  const auto* val = program.stmts.begin()->as<parse::Stmt::Val>();
  ASSERT_NE(val, nullptr);
  const auto* pattern = val->pattern->as<parse::Pattern::Array>();
  ASSERT_NE(pattern, nullptr);
  // Only the pattern comes from the parsed source; `xs` is never resolved. The null literal is a
  // placeholder value, and the alias type is passed separately.
  TypedStmt typed = check_array_destructure(checker, *pattern, TypedExpr(TypedExpr::NullLit{val->span}),
                                            Type::alias("Ints"), val->span);
  const auto* arr = typed.as<TypedStmt::ArrayDestructure>();
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ(arr->elements[0].ty.str(), "Int32");
  EXPECT_EQ(arr->rest_ty->str(), "Int32[]");
  EXPECT_EQ(checker.env.lookup_type("__destr_arr")->str(), "Ints");
  EXPECT_EQ(checker.env.lookup_type("rest")->str(), "Int32[]");
}

}  // namespace
}  // namespace kiv::check::testing
