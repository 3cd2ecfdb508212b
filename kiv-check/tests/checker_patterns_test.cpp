/*
 * Parses small programs that end in an `is` test, checks the pattern against a scrutinee type
 * chosen by the test, and compares the typed pattern and the types of the names it binds.
 * PatternRun does the whole check in its constructor; afterwards `result` holds the typed pattern
 * or a diagnostic, and bound() reads names from the checker's environment. The last two tests work
 * without it, through run_check on whole programs and through type declarations defined by hand.
 */
#include <gtest/gtest.h>

#include "checker_harness.hpp"
#include "unions.hpp"

namespace kiv::check::testing {
namespace {

// Checks the pattern of `v is <pattern>` (the last statement of `src`) against `scrutinee`,
// after the program's declarations, in a scope of its own.
struct PatternRun {
  parse::Program program;
  Checker checker;
  // The wildcard stays in place when the constructor returns early, so pattern() then yields a
  // plain pattern instead of throwing.
  Checked<TypedPattern> result = TypedPattern{TypedPattern::Wildcard{}};

  PatternRun(std::string_view src, const Type& scrutinee) : program(parse_source(src)) {
    register_type_decls(checker, program.stmts);
    // Stops before the last statement, whose pattern is checked on its own below; `i + 1 < size()`
    // avoids the wrap that `size() - 1` would give on an empty list. Results are dropped, so an
    // error in a declaration shows only through its effect on the pattern.
    for (std::size_t i = 0; i + 1 < program.stmts.size(); ++i) (void)check_stmt(checker, program.stmts[i]);
    const auto* stmt = program.stmts.back().as<parse::Stmt::ExprStmt>();
    const auto* is = stmt ? stmt->expr->as<parse::Expr::Is>() : nullptr;
    if (!is) {
      ADD_FAILURE() << "last statement is no `is` test: " << src;
      return;
    }
    // The scope is left open so that bound() can still find the pattern's names after
    // construction.
    checker.env.push_scope();
    // The operand `v` is not looked at, so the sources need not declare it.
    result = check_pattern(checker, *is->pattern, scrutinee);
  }

  // Throws std::bad_variant_access if the check failed, so tests that expect a diagnostic read
  // `result` directly.
  const TypedPattern& pattern() const { return std::get<TypedPattern>(result); }
  std::string bound(std::string_view name) const {
    auto ty = checker.env.lookup_type(name);
    return ty ? ty->str() : "<unbound>";
  }
};

Type rec(std::initializer_list<std::pair<const char*, Type>> fields) {
  RecordFields out;
  for (const auto& [k, t] : fields) out.insert_or_assign(k, t);
  return Type::record(std::move(out));
}

TEST(CheckerPatterns, BindingsTakeTheShapeTheScrutineeOffers) {
  Type i32 = Type::int32();
  struct Row {
    const char* name;
    const char* src;
    Type scrutinee;
    std::vector<std::pair<const char*, const char*>> bound;
  };
  // `?T0` is the first fresh type variable, a number that holds because each row gets its own
  // Checker. The rows tell apart three answers for a missing part: a record without the field
  // gives Null, a tuple read past its end gives Never, and a field asked of a non-record or a
  // union gives a fresh variable.
  std::vector<Row> rows = {
      {"plain binding", "v is y\n", Type::string(), {{"y", "String"}}},
      {"record field from a record", "v is { \"x\": y }\n", rec({{"x", i32}}), {{"y", "Int32"}}},
      {"record without the field gives Null", "v is { \"z\": y }\n", rec({{"x", i32}}), {{"y", "Null"}}},
      {"record field from a non-record is fresh", "v is { \"x\": y }\n", Type::string(), {{"y", "?T0"}}},
      {"record field from a union of records is fresh",
       "v is { \"x\": y }\n",
       make_union({rec({{"x", i32}}), rec({{"x", Type::string()}})}),
       {{"y", "?T0"}}},
      {"shorthand field", "v is { x }\n", rec({{"x", i32}}), {{"x", "Int32"}}},
      {"record rest is the empty record", "v is { x, ...more }\n", rec({{"x", i32}}), {{"more", "{}"}}},
      {"array elements and rest", "v is [a, ...rest]\n", Type::array(i32), {{"a", "Int32"}, {"rest", "Int32[]"}}},
      {"tuple past its end is Never",
       "v is [a, b, c]\n",
       Type::tuple({i32, Type::string()}),
       {{"a", "Int32"}, {"b", "String"}, {"c", "Never"}}},
      {"tuple rest is a fresh array", "v is [a, ...rest]\n", Type::tuple({i32}), {{"rest", "?T0[]"}}},
      {"nested record in a field binds inner names",
       "v is { \"p\": { \"x\": px } }\n",
       rec({{"p", rec({{"x", i32}})}}),
       {{"px", "Int32"}}},
      {"nested array in a field binds inner names",
       "v is { \"xs\": [first] }\n",
       rec({{"xs", Type::array(Type::string())}}),
       {{"first", "String"}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PatternRun run(r.src, r.scrutinee);
    ASSERT_FALSE(failed(run.result)) << std::get<Diagnostic>(run.result).message;
    for (const auto& [name, ty] : r.bound) EXPECT_EQ(run.bound(name), ty) << name;
  }
}

TEST(CheckerPatterns, TypeNamesLiteralsAndWildcards) {
  const char* decls =
      "type P = { \"x\": Int32 }\n"
      "type Q = { \"p\": P, \"again\": P }\n"
      "type Name = String\n";
  // The pointers taken with `as` in the blocks below point into the returned run, so it has to
  // outlive them.
  auto run_with = [&](const char* test, const Type& scrutinee) {
    return std::make_unique<PatternRun>(std::string(decls) + test, scrutinee);
  };
  {
    // An alias is tested by what it stands for, so `Name` gives String, while the record type `Q`
    // below keeps its name.
    auto run = run_with("v is Name\n", Type::string());
    const auto* t = run->pattern().as<TypedPattern::TypeTest>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->ty.str(), "String");
  }
  {
    auto run = run_with("v is null\n", Type::string());
    const auto* t = run->pattern().as<TypedPattern::TypeTest>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->ty.str(), "Null");
  }
  {
    auto run = run_with("v is Q\n", Type::string());
    const auto* t = run->pattern().as<TypedPattern::RecordTypeTest>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->ty.str(), "Q");
  }
  {
    // `Error` is not among `decls`, yet it is accepted and becomes a record pattern: `type` is
    // compared with "error", and `message` carries no value.
    auto run = run_with("v is Error\n", Type::string());
    const auto* r = run->pattern().as<TypedPattern::Record>();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->fields.size(), 2u);
    EXPECT_EQ(r->fields[0].name, "type");
    ASSERT_TRUE(r->fields[0].value.has_value());
    EXPECT_EQ((*r->fields[0].value)->as<TypedExpr::StringLit>()->value, "error");
    EXPECT_EQ(r->fields[1].name, "message");
    EXPECT_FALSE(r->fields[1].value.has_value());
  }
  {
    auto run = run_with("v is 5\n", Type::string());
    const auto* l = run->pattern().as<TypedPattern::Literal>();
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(l->value->is<TypedExpr::IntLit>());
  }
  {
    auto run = run_with("v is Nope\n", Type::string());
    ASSERT_TRUE(failed(run->result));
    EXPECT_EQ(std::get<Diagnostic>(run->result).message, "Unknown type 'Nope'");
  }
}

TEST(CheckerPatterns, RecordFieldsRecordTheirValues) {
  PatternRun run("v is { \"kind\": \"circle\", \"r\": radius }\n",
                 rec({{"kind", Type::string_literal("circle")}, {"r", Type::float64()}}));
  const auto* r = run.pattern().as<TypedPattern::Record>();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->fields.size(), 2u);
  EXPECT_EQ(r->fields[0].name, "kind");
  ASSERT_TRUE(r->fields[0].value.has_value());
  EXPECT_EQ((*r->fields[0].value)->as<TypedExpr::StringLit>()->value, "circle");
  EXPECT_EQ(r->fields[1].name, "r");
  EXPECT_EQ(r->fields[1].binds, 1u);
  EXPECT_EQ(run.bound("radius"), "Float64");
}

TEST(CheckerPatterns, IsAndHasExpressions) {
  struct Row {
    const char* name;
    const char* src;
    std::vector<std::string> diagnostics;
    std::vector<std::pair<const char*, const char*>> spans;
  };
  // In the last two rows only the operand differs in kind: `nope` fails first, so the unknown
  // `Nothing` behind it goes unreported, while behind the valid `1` it is reported. The third row
  // reads `more` after the test, which works only if the names outlive the `is` expression.
  const Row rows[] = {
      {"a test is a Boolean", "val f = (x: Int32 | String) => x is String\nval r = f(1)\n", {}, {{"r", "Boolean"}}},
      {"has is a Boolean", "val f = (x: Int32 | String) => x has { \"k\": v }\nval r = f(1)\n", {}, {{"r", "Boolean"}}},
      {"names bind in the current scope",
       "val f = (v: Int32[]) =>\n  val t = v is [a, ...more]\n  more\nval r = f([])\n",
       {},
       {{"r", "Int32[]"}}},
      {"failing operand is reported, pattern unchecked",
       "val r = nope is Nothing\n",
       {"error `nope`: Undefined variable 'nope'"},
       {}},
      {"unknown type name", "val r = 1 is Nothing\n", {"error `Nothing`: Unknown type 'Nothing'"}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Outcome out = run_check(r.src);
    EXPECT_EQ(out.diagnostics, r.diagnostics);
    for (const auto& [text, ty] : r.spans) EXPECT_EQ(type_at(r.src, out, text), ty) << text;
  }
}

// Declarations reached by the tested type, then by the scrutinee, each listed once.
TEST(CheckerPatterns, CollectNamedTypesListsEachDeclarationOnce) {
  Checker checker;
  Type p = rec({{"x", Type::int32()}});
  checker.env.define_type_decl("P", {}, p);
  checker.env.define_type_decl("G", {"T"}, rec({{"t", Type::alias("T")}}));
  checker.env.define_type_decl("Self", {}, rec({{"next", Type::alias("Self")}}));
  Type q = rec({{"a", Type::alias("P")}, {"b", Type::array(Type::alias("P"))}, {"g", Type::alias("G")}});
  std::set<std::string> seen;
  std::vector<std::pair<std::string, Type>> out;
  collect_named_types(checker, q, seen, out);
  // Shares `seen` and `out` with the call above, so `P` is not added again. `Self` refers to
  // itself and must still end up listed once. `G`, which has a type parameter, is reached through
  // `q` but is absent from the expected names.
  collect_named_types(checker, Type::function({Type::alias("Self")}, Type::alias("P"), std::nullopt, 1), seen, out);
  std::vector<std::string> names;
  for (const auto& [n, t] : out) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"P", "Self"}));
}

}  // namespace
}  // namespace kiv::check::testing
