/*
 * Checks what one module hands to another: values, overload lists and type declarations. A library
 * source is checked first and its signatures are collected, then copied into the import tables of
 * a fresh checker, which checks the importing source. That order is required, because the importer
 * sees nothing of the library beyond those tables. The last test uses check_module instead and
 * compares what successful and failed checks return.
 */
#include <gtest/gtest.h>

#include "checker_harness.hpp"
#include "kiv/check/module_check.hpp"

namespace kiv::check::testing {
namespace {

// The importer's checker gets what the imported module's check handed over.
void install(Checker& checker, const std::string& path, const ModuleSignatures& sig) {
  // The tables are keyed by path and exported name, so `path` has to be spelled just as the
  // importing source writes it.
  for (const auto& [name, ty] : sig.values) checker.imported_values[{path, name}] = ty;
  for (const auto& [name, list] : sig.overloads) checker.imported_overloads[{path, name}] = list;
  for (const auto& [name, entry] : sig.types) checker.imported_types[{path, name}] = entry;
}

// What a module hands its importers; nothing when its check fails.
ModuleSignatures signatures_of(const char* source) {
  parse::Program program = parse_source(source);
  Checker checker;
  auto checked = check_program(checker, program);
  // ADD_FAILURE records the failure but does not stop the test, so the caller goes on with empty
  // signatures. Reading the first diagnostic relies on a failed check having reported at least
  // one.
  if (!std::holds_alternative<CheckedProgram>(checked)) {
    ADD_FAILURE() << checker.diagnostics.front().message;
    return {};
  }
  return collect_signatures(std::get<CheckedProgram>(checked), checker);
}

TEST(CheckerModules, ImportedValuesOverloadsAndTypesResolve) {
  const char* lib =
      "export type Point = { \"x\": Int32, \"y\": Int32 }\n"
      "export val origin: Point = { \"x\": 0, \"y\": 0 }\n"
      "export val show = (n: Int32) => \"int\"\n"
      "export val show = (s: String) => s\n"
      "export val twice = (n: Int32) => n * 2\n";
  ModuleSignatures sig = signatures_of(lib);
  ASSERT_EQ(sig.overloads.count("show"), 1u);
  EXPECT_EQ(sig.overloads["show"].size(), 2u);
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test. The part of the link name after the parameter type is left open.
  EXPECT_EQ(sig.overloads["show"][0].link_name.rfind("show$Int32_", 0), 0u);
  EXPECT_EQ(sig.values["twice"].str(), "(Int32) => Int32");

  // Imported functions are called both plainly and through a receiver: `"s".show()` has to pick
  // the String overload from the imported list, just as `show(1)` picks the Int32 one.
  const char* app =
      "import { origin, show, twice, Point } from \"./lib\"\n"
      "val p: Point = origin\n"
      "val a = show(1)\n"
      "val b = twice(21)\n"
      "val c = 21.twice()\n"
      "val d = \"s\".show()\n";
  Checker app_checker;
  install(app_checker, "./lib", sig);
  Outcome out = run_check(app, app_checker);
  EXPECT_EQ(type_at(app, out, "a"), "String");
  EXPECT_EQ(type_at(app, out, "b"), "Int32");
  EXPECT_EQ(type_at(app, out, "c"), "Int32");
  EXPECT_EQ(type_at(app, out, "d"), "String");
  EXPECT_EQ(out.diagnostics, std::vector<std::string>{});

  // Boolean fits neither overload, so the call must fail and name the argument type it looked for.
  const char* wrong = "import { show } from \"./lib\"\nval c = show(true)\n";
  Checker wrong_checker;
  install(wrong_checker, "./lib", sig);
  EXPECT_EQ(run_check(wrong, wrong_checker).diagnostics,
            std::vector<std::string>{"error `show`: no matching overload for `show(Boolean)`"});
}

// Definitions of one name gather in written order, however many other
// functions stand between them; a name defined once is no overload.
TEST(CheckerModules, OverloadsGatherByNameInWrittenOrder) {
  const char* lib =
      "val show = (n: Int32) => \"int\"\n"
      "val twice = (n: Int32) => n * 2\n"
      "val other = (b: Boolean) => b\n"
      "val show = (s: String) => s\n"
      "val show = (b: Boolean) => \"bool\"\n";
  ModuleSignatures sig = signatures_of(lib);
  // `twice` and `other` are defined once and must not appear here; they are found among the plain
  // values only.
  ASSERT_EQ(sig.overloads.size(), 1u);
  const std::vector<Signature>& shows = sig.overloads["show"];
  ASSERT_EQ(shows.size(), 3u);
  EXPECT_EQ(shows[0].link_name.rfind("show$Int32_", 0), 0u);
  EXPECT_EQ(shows[1].link_name.rfind("show$String_", 0), 0u);
  EXPECT_EQ(shows[2].link_name.rfind("show$Boolean_", 0), 0u);
  // An overloaded name also has an entry among the values, and it carries the type of the first
  // definition.
  EXPECT_EQ(sig.values["show"].str(), "(Int32) => String");
  EXPECT_EQ(sig.values["other"].str(), "(Boolean) => Boolean");
}

// A declaration that names others of its module declared after it means them
// in every importer, whatever the importer imports or declares itself, and a
// match over it is judged there as in its own module.
TEST(CheckerModules, ImportedDeclarationsMeanTheirOwnModulesNames) {
  const std::string kinds = "export type A = { \"kind\": \"a\", \"n\": Int32 }\nexport type B = { \"kind\": \"b\" }\n";
  // Matches only the record tagged "a", so exactly one diagnostic about B is expected. `covered`
  // names both members and must add none.
  const std::string partial = "val f = (x: AB) => match x\n  is { \"kind\": \"a\", \"n\": n } => n\n";
  const std::string covered = "val g = (x: AB) => match x\n  is A => 1\n  is B => 2\n";
  const std::string left_out = "non-exhaustive match: the following types are not covered: ";
  struct Case {
    const char* name;
    std::string lib;
    std::string app;
    std::vector<std::string> diagnostics;
  };
  // The wording follows what the importer can name and where the union is declared. With the union
  // last, the missing member prints as its record; with it first and B imported, it prints as `B`.
  // In the final row the importer's `A` is String, yet the pattern tagged "a" must still cover the
  // library's A, leaving only B out.
  const std::vector<Case> cases = {
      {"declared last, all imported",
       kinds + "export type AB = A | B\n",
       "import { A, B, AB } from \"./lib\"\n" + partial + covered,
       {"error `match`: " + left_out + "{ \"kind\": \"b\" }. Add an `is { \"kind\": \"b\" }` arm or an `else` arm."}},
      {"declared first, all imported",
       "export type AB = A | B\n" + kinds,
       "import { A, B, AB } from \"./lib\"\n" + partial + covered,
       {"error `match`: " + left_out + "B. Add an `is B` arm or an `else` arm."}},
      // Members the importer cannot name print as their records.
      {"declared first, only the union imported",
       "export type AB = A | B\n" + kinds,
       "import { AB } from \"./lib\"\n" + partial,
       {"error `match`: " + left_out + "{ \"kind\": \"b\" }. Add an `is { \"kind\": \"b\" }` arm or an `else` arm."}},
      {"declared first, the importer's own A is another type",
       "export type AB = A | B\n" + kinds,
       "import { AB } from \"./lib\"\ntype A = String\n" + partial,
       {"error `match`: " + left_out + "{ \"kind\": \"b\" }. Add an `is { \"kind\": \"b\" }` arm or an `else` arm."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The declaring module leaves the same member out.
    std::vector<std::string> own = run_check(c.lib + partial).diagnostics;
    ASSERT_EQ(own.size(), 1u);
    // Either wording is accepted, because it depends on whether the union is declared before or
    // after its members.
    bool names_b = own[0].rfind("error `match`: " + left_out + "B.", 0) == 0 ||
                   own[0].rfind("error `match`: " + left_out + "{ \"kind\": \"b\" }.", 0) == 0;
    EXPECT_TRUE(names_b) << own[0];
    // Signatures come from the library alone: with `partial` appended its check would fail and
    // nothing would be handed over.
    ModuleSignatures sig = signatures_of(c.lib.c_str());
    Checker checker;
    install(checker, "./lib", sig);
    EXPECT_EQ(run_check(c.app, checker).diagnostics, c.diagnostics);
  }
}

// A check's declared types reach its result whether or not it succeeds; its
// importers get them only from a check that succeeded, with their parameters.
TEST(CheckerModules, DeclaredTypesReachTheResultAndOnlySucceededSignatures) {
  // Reduces each entry to its name and number of type parameters, so `Pair<A, B>` becomes
  // `Pair/2`. Entries keep the table's order, which the comparisons rely on.
  auto names = [](const TypeTable& table) {
    std::vector<std::string> out;
    for (const auto& [name, entry] : table) out.push_back(name + "/" + std::to_string(entry.type_params.size()));
    return out;
  };
  const std::vector<std::string> declared{"Box/1", "Pair/2"};
  const char* good = "type Box<T> = { \"value\": T }\ntype Pair<A, B> = { \"a\": A, \"b\": Box<B> }\n";
  parse::Program ok_program = parse_source(good);
  ModuleCheck ok = check_module(ok_program, {});
  ASSERT_TRUE(ok.succeeded);
  EXPECT_EQ(names(ok.declared_types), declared);
  EXPECT_EQ(names(ok.signatures.types), declared);
  ASSERT_NE(ok.signatures.types.find("Pair"), nullptr);
  // The nested generic is expanded with the outer parameter: `Box<B>` replaces T by B and prints
  // as `{ "value": B }`.
  EXPECT_EQ(ok.signatures.types.find("Pair")->ty.str(), "{ \"a\": A, \"b\": { \"value\": B } }");

  // The declarations stay valid and only the added value is wrong, so the check fails after the
  // types are known. They must still be in declared_types, while the signatures stay empty.
  parse::Program bad_program = parse_source(std::string(good) + "val x: Box<Int32> = 1\n");
  ModuleCheck bad = check_module(bad_program, {});
  EXPECT_FALSE(bad.succeeded);
  EXPECT_EQ(names(bad.declared_types), declared);
  EXPECT_TRUE(bad.signatures.types.empty());
}

}  // namespace
}  // namespace kiv::check::testing
