/*
 * Checks expressions such as `1.add(2)`, where the value before the dot supplies the leading
 * arguments of a function in scope. Sources go through the checker harness, and the results are
 * compared as diagnostic text and as the printed type of a word in the source. Two tests step
 * below that level: one reads the types of call nodes in the typed tree, the other prints declared
 * types before and after a full check.
 */
#include <gtest/gtest.h>

#include "checker_harness.hpp"

namespace kiv::check::testing {
namespace {

struct Case {
  const char* name;
  const char* src;
  std::vector<std::string> diagnostics;
  std::vector<std::pair<const char*, const char*>> spans;  // text, type (last occurrence wins: nth below)
  // Counts whole-word occurrences from zero and applies to every span of the row: with 1, `xs`
  // means its use in the second statement, not its definition.
  std::size_t nth = 0;
};

const char* const kFns =
    "val twice = (x: Int32) => x * 2\n"
    "val add = (a: Int32, b: Int32) => a + b\n"
    "val add3 = (a: Int32, b: Int32, c: Int32) => a\n";

TEST(CheckerMembers, MemberExpressionsAreCalls) {
  // A trailing comma only leaves a function behind if parameters remain: `1.add3(2,)` fills a and
  // b and waits for c, while `1.add(2,)` has filled both and yields Int32.
  const Case cases[] = {
      {"receiver is the first argument", "val r = 3.twice()\n", {}, {{"r", "Int32"}}},
      {"name without arguments is a partial application", "val g = 1.add\n", {}, {{"g", "(Int32) => Int32"}}},
      {"trailing comma is a partial application", "val g = 1.add3(2,)\n", {}, {{"g", "(Int32) => Int32"}}},
      {"trailing comma with every argument", "val h = 1.add(2,)\n", {}, {{"h", "Int32"}}},
      {"grouped receiver supplies every element", "val r = (1, 2).add()\n", {}, {{"r", "Int32"}}},
      {"grouped receiver without arguments", "val g = (1, 2).add3\n", {}, {{"g", "(Int32) => Int32"}}},
      {"unbound member name", "val r = 1.nope()\n", {"error `nope`: Undefined variable 'nope'"}, {}},
      {"an unbound member name leaves the receiver typed",
       "val xs = [1]\nval r = xs.nope\n",
       {"error `nope`: Undefined variable 'nope'"},
       {{"xs", "Int32[]"}},
       1},
      {"and a grouped receiver's elements",
       "val xs = [1]\nval r = (xs, 2).nope\n",
       {"error `.`: Undefined variable 'nope'"},
       {{"xs", "Int32[]"}},
       1},
      {"but the receiver's own errors stay out",
       "val r = \"s\".twice().nope()\n",
       {"error `nope`: Undefined variable 'nope'"},
       {}},
      {"receiver that does not fit",
       "val r = \"s\".twice()\n",
       {"error `\"s\"`: Argument 1 has type String, expected Int32"},
       {}},
      {"chains nest", "val r = 1.add(2).twice().add(1)\n", {}, {{"r", "Int32"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string src = std::string(kFns) + c.src;
    Outcome out = run_check(src);
    // The whole list is compared, so a row with no expected diagnostics also fails on an
    // unexpected one.
    EXPECT_EQ(out.diagnostics, c.diagnostics);
    for (const auto& [text, type] : c.spans) EXPECT_EQ(type_at(src, out, text, c.nth), type) << text;
  }
}

TEST(CheckerMembers, GroupedFormShowsTheFunctionAtItsName) {
  std::string src = std::string(kFns) + "val r = (1, 2).add()\n";
  Outcome out = run_check(src);
  // Occurrence 0 of `add` is its definition in kFns; `add3` is a different word, so 1 is the call.
  EXPECT_EQ(type_at(src, out, "add", 1), "(Int32, Int32) => Int32");
}

TEST(CheckerMembers, ExpectedTypeReachesThePlainFormOnly) {
  const char* src =
      "val wrap = <T>(n: Int32, x: T): T[] => [x]\n"
      "val ys: Int64[] = 1.wrap(5)\n"
      "val zs: Int64[] = (1, 5).wrap()\n";
  parse::Program program = parse_source(src);
  Checker checker;
  auto result = check_program(checker, program);
  ASSERT_TRUE(std::holds_alternative<CheckedProgram>(result));
  const auto& stmts = std::get<CheckedProgram>(result).stmts;
  // Gives a readable mismatch instead of a null dereference when the statement is no `val` or its
  // value is no call.
  auto call_type = [&](std::size_t i) {
    const auto* val = stmts[i].as<TypedStmt::Val>();
    const auto* call = val ? val->value.as<TypedExpr::Call>() : nullptr;
    return call ? call->ty.str() : std::string("<no call>");
  };
  // Statement 0 is `wrap` itself. In `1.wrap(5)` the expected Int64[] decides T, whereas the
  // grouped form takes T from the literal 5 and stays Int32[], which the check still accepts.
  EXPECT_EQ(call_type(1), "Int64[]");
  EXPECT_EQ(call_type(2), "Int32[]");
}

TEST(CheckerMembers, DeclaredTypeText) {
  const char* src = "type Point = { \"x\": Int32 }\ntype Box<T> = { \"v\": T }\n";
  parse::Program program = parse_source(src);
  Checker checker;
  // Registers the declarations without checking the program, so the text must be available from an
  // entry not yet resolved.
  register_type_decls(checker, program.stmts);
  const TypeDeclEntry* unresolved = checker.env.lookup_type_decl("Point");
  ASSERT_NE(unresolved, nullptr);
  EXPECT_EQ(declared_type_text("Point", checker, *unresolved), "{ \"x\": Int32 }");
  (void)check_program(checker, program);
  const TypeDeclEntry* resolved = checker.env.lookup_type_decl("Point");
  ASSERT_NE(resolved, nullptr);
  EXPECT_EQ(declared_type_text("Point", checker, *resolved), resolved->ty.str());
  const TypeDeclEntry* generic = checker.env.lookup_type_decl("Box");
  ASSERT_NE(generic, nullptr);
  // A generic declaration has no single text to show, hence the empty result.
  EXPECT_EQ(declared_type_text("Box", checker, *generic), std::nullopt);
}

}  // namespace
}  // namespace kiv::check::testing
