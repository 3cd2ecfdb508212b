#include <gtest/gtest.h>

#include "checker_harness.hpp"

namespace kiv::check::testing {
namespace {

// The importer's checker gets what the imported module's check handed over.
void install(Checker& checker, const std::string& path, const ModuleSignatures& sig) {
  for (const auto& [name, ty] : sig.values) checker.imported_values[{path, name}] = ty;
  for (const auto& [name, list] : sig.overloads) checker.imported_overloads[{path, name}] = list;
  for (const auto& [name, entry] : sig.types) checker.imported_types[{path, name}] = entry;
}

TEST(CheckerModules, ImportedValuesOverloadsAndTypesResolve) {
  const char* lib =
      "export type Point = { \"x\": Int32, \"y\": Int32 }\n"
      "export val origin: Point = { \"x\": 0, \"y\": 0 }\n"
      "export val show = (n: Int32) => \"int\"\n"
      "export val show = (s: String) => s\n"
      "export val twice = (n: Int32) => n * 2\n";
  parse::Program lib_program = parse_source(lib);
  Checker lib_checker;
  auto checked = check_program(lib_checker, lib_program);
  ASSERT_TRUE(std::holds_alternative<CheckedProgram>(checked)) << lib_checker.diagnostics.front().message;
  ModuleSignatures sig = collect_signatures(std::get<CheckedProgram>(checked), lib_checker);
  ASSERT_EQ(sig.overloads.count("show"), 1u);
  EXPECT_EQ(sig.overloads["show"].size(), 2u);
  EXPECT_EQ(sig.overloads["show"][0].link_name.rfind("show$Int32_", 0), 0u);
  EXPECT_EQ(sig.values["twice"].str(), "(Int32) => Int32");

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

  const char* wrong = "import { show } from \"./lib\"\nval c = show(true)\n";
  Checker wrong_checker;
  install(wrong_checker, "./lib", sig);
  EXPECT_EQ(run_check(wrong, wrong_checker).diagnostics,
            std::vector<std::string>{"error `show`: no matching overload for `show(Boolean)`"});
}

}  // namespace
}  // namespace kiv::check::testing
