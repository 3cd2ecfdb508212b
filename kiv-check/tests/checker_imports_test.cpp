/*
 * Checks how names from outside a program are bound and typed: exports of other modules and
 * bindings declared by `import foreign`. The module tests fill a Checker's tables with a small
 * workspace and then let it check a source text, so the tables must be in place before the check
 * runs. Results are read back from that same Checker and from the returned program. Table rows use
 * a new Checker per row, so bindings and diagnostics do not carry over.
 */
#include <gtest/gtest.h>

#include "checker_harness.hpp"

namespace kiv::check::testing {
namespace {

Type int_fn() { return function_type({Type::int32()}, Type::int32()); }

// What the server would hand over for a small workspace: "./shapes" is fully
// known; "./geo" and "./draw" each export `area`.
void install_workspace(Checker& c) {
  // "./fmt" is given overloads below but is not listed here, so asking it for a name it lacks,
  // such as `nope`, does not fail the check.
  c.known_modules = {"./shapes", "./geo", "./draw"};
  c.imported_values[{"./shapes", "circle"}] = int_fn();
  c.imported_values[{"./shapes", "square"}] = int_fn();
  c.imported_values[{"./shapes", "unit"}] = Type::int32();
  c.imported_types[{"./shapes", "Shape"}] = TypeDeclEntry{{}, Type::string()};
  // `area` takes a String here but an Int32 in "./geo". The arguments must differ, or `area(1)`
  // and `area("x")` could not pick one signature each.
  c.imported_values[{"./draw", "area"}] = function_type({Type::string()}, Type::string());
  c.imported_values[{"./geo", "area"}] = int_fn();
  // Only "./geo" is listed, and it has an entry in imported_values too. The expected hint
  // therefore joins both tables: it adds "./draw" and names "./geo" once.
  c.exporting_modules["area"] = {"./geo"};
  c.imported_overloads[{"./fmt", "show"}] = {
      Signature{"show$Int32_1", int_fn()},
      Signature{"show$String_2", function_type({Type::string()}, Type::string())},
      Signature{"show$Boolean_3", function_type({Type::boolean()}, Type::string())},
  };
}

// Diagnostics with their hints, one line per hint line.
std::vector<std::string> rendered(std::string_view src, const Checker& c) {
  std::vector<std::string> out;
  for (const Diagnostic& d : c.diagnostics) {
    out.push_back(render(src, d));
    // A hint of two lines stays one string with a newline inside, as the row for `area` expects.
    if (d.hint) out.push_back("  hint: " + *d.hint);
  }
  return out;
}

// Hides the harness's `Case` inside this unnamed namespace, so run_table cannot take these rows
// and the tests loop over them themselves. Without an `nth`, a text is looked up at its first
// whole-word occurrence.
struct Case {
  const char* name;
  const char* src;
  std::vector<std::string> diagnostics;
  std::vector<std::pair<const char*, const char*>> spans;
};

// A failed import still binds its name: `area(1)` adds no undefined-variable error. Suggestions
// need a near match: `circel` swaps two letters of `circle` and `Shap` lacks one of `Shape`, while
// `triangle` is close to nothing.
TEST(CheckerImports, ImportedNamesAndMissingExports) {
  const std::vector<Case> cases = {
      {"known values, an alias and a type-only export",
       "import { circle as c, unit, Shape } from \"./shapes\"\nval r = c(unit)\nval s: Shape = \"sq\"\n",
       {},
       {{"r", "Int32"}, {"s", "String"}}},
      {"exported by two other modules: both named, in byte order, and still bound",
       "import { area } from \"./shapes\"\nval a = area(1)\n",
       {"error `import`: module \"./shapes\" has no export `area`",
        "  hint: `area` is exported by \"./draw\"\n`area` is exported by \"./geo\""},
       {}},
      {"one edit away: a suggestion",
       "import { circel } from \"./shapes\"\n",
       {"error `import`: module \"./shapes\" has no export `circel`", "  hint: did you mean `circle`?"},
       {}},
      {"types are candidates too",
       "import { Shap } from \"./shapes\"\n",
       {"error `import`: module \"./shapes\" has no export `Shap`", "  hint: did you mean `Shape`?"},
       {}},
      {"nothing close: no hint",
       "import { triangle } from \"./shapes\"\n",
       {"error `import`: module \"./shapes\" has no export `triangle`"},
       {}},
      {"a module whose exports are not known reports nothing",
       "import { anything, unit } from \"./elsewhere\"\nval b = anything(1)\nval u = unit\n",
       {},
       {}},
      {"an overload set resolves by argument",
       "import { show } from \"./fmt\"\nval t = show(true)\n",
       {},
       {{"t", "String"}}},
      {"one name from two modules joins as an overload",
       "import { area } from \"./geo\"\nimport { area } from \"./draw\"\nval n = area(1)\nval m = area(\"x\")\n",
       {},
       {{"n", "Int32"}, {"m", "String"}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Checker checker;
    install_workspace(checker);
    Outcome out = run_check(k.src, checker);
    EXPECT_EQ(rendered(k.src, checker), k.diagnostics);
    for (const auto& [text, type] : k.spans) EXPECT_EQ(type_at(k.src, out, text), type) << text;
  }
}

// Returns an empty program when the check fails, because ASSERT macros cannot be used in a
// function that returns a value. Callers must test the statement count before indexing.
CheckedProgram checked(std::string_view src, Checker& checker) {
  parse::Program program = parse_source(src);
  auto result = check_program(checker, program);
  EXPECT_TRUE(std::holds_alternative<CheckedProgram>(result));
  if (!std::holds_alternative<CheckedProgram>(result)) return {};
  return std::move(std::get<CheckedProgram>(result));
}

TEST(CheckerImports, TypedImportRecords) {
  Checker checker;
  install_workspace(checker);
  CheckedProgram program = checked(
      "import { show, circle as c, nope } from \"./fmt\"\nimport { unit as u } from \"./elsewhere\"\n", checker);
  ASSERT_EQ(program.stmts.size(), 2u);
  const auto* first = program.stmts[0].as<TypedStmt::Import>();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->path, "./fmt");
  std::vector<std::string> names, links;
  for (const TypedImportName& n : first->names) {
    names.push_back(n.name);
    links.push_back(n.link_name.value_or("-"));
  }
  // Three written names give five records, since `show` brings one per signature. `circle` appears
  // by its export name, not its alias `c`. Indexes 3 and 4 below rest on this order.
  EXPECT_EQ(names, (std::vector<std::string>{"show", "show", "show", "circle", "nope"}));
  EXPECT_EQ(links, (std::vector<std::string>{"show$Int32_1", "show$String_2", "show$Boolean_3", "-", "-"}));
  EXPECT_EQ(checker.env.binding_members("show").size(), 3u);

  // Every local name is recorded under its alias, with the export it stands for.
  ASSERT_EQ(checker.import_origins.count("c"), 1u);
  EXPECT_EQ(checker.import_origins["c"], (ModuleName{"./fmt", "circle"}));
  EXPECT_EQ(checker.import_origins["u"], (ModuleName{"./elsewhere", "unit"}));
  EXPECT_EQ(checker.import_origins.count("circle"), 0u);

  // Names nobody described get fresh variables of their own.
  const Type& circle_ty = first->names[3].ty;
  const Type& nope_ty = first->names[4].ty;
  EXPECT_TRUE(circle_ty.is(TypeKind::TypeVar) && !circle_ty.is_any_val());
  EXPECT_TRUE(nope_ty.is(TypeKind::TypeVar) && !nope_ty.is_any_val());
  // With a shared variable, settling the type of one name would settle the other's as well.
  EXPECT_NE(circle_ty.var_id(), nope_ty.var_id());
}

// The library name decides the rule: `(Null, String) => String` passes for "kiv-runtime", though a
// Null argument and a String result are both refused for "libc". Illegal bindings stay usable, so
// `a`, `b` and `c` add no errors. An unknown type instead drops its binding and the later ones,
// which leaves `late` undefined.
TEST(CheckerForeign, FfiLegality) {
  const std::vector<Case> cases = {
      {"the runtime library may use any type",
       "import foreign \"kiv-runtime\"\n  val kiv_rt_put: (Null, String) => String\nval x = kiv_rt_put\n",
       {},
       {{"x", "(Null, String) => String"}}},
      {"numbers, Boolean, String arguments and a Null result are legal",
       "import foreign \"libm\"\n  val cos: (Float64) => Float64\n  val log: (String, Boolean) => Null\n",
       {},
       {}},
      {"each illegal binding is reported at its line, and all are bound",
       "import foreign \"libc\"\n  val name: () => String\n  val take: (Null) => Int32\n  val limit: Int32\n"
       "val a = name\nval b = take\nval c = limit\n",
       {"error `val`: Foreign binding 'name' has illegal FFI type '() => String'; only numeric primitives, Boolean, "
        "Null (return only), and String (argument only) are allowed",
        "error `val`: Foreign binding 'take' has illegal FFI type '(Null) => Int32'; only numeric primitives, "
        "Boolean, Null (return only), and String (argument only) are allowed",
        "error `val`: Foreign binding 'limit' has illegal FFI type 'Int32'; only numeric primitives, Boolean, Null "
        "(return only), and String (argument only) are allowed"},
       {}},
      {"an unknown type ends the block; what came before stays bound",
       "import foreign \"libc\"\n  val abs: (Int32) => Int32\n  val bad: (Pointer) => Int32\n  val late: () => "
       "Int32\nval a = abs\nval b = late\n",
       {"error `Pointer`: Unknown type 'Pointer'", "error `late`: Undefined variable 'late'"},
       {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Checker checker;
    Outcome out = run_check(k.src, checker);
    EXPECT_EQ(out.diagnostics, k.diagnostics);
    for (const auto& [text, type] : k.spans) EXPECT_EQ(type_at(k.src, out, text), type) << text;
  }
}

TEST(CheckerForeign, RecordsLegalityPerBinding) {
  Checker checker;
  parse::Program program =
      parse_source("import foreign \"libz\"\n  val crc: (UInt32) => UInt32\n  val raw: () => String\n");
  // The result is dropped because `raw` draws an error. The checker's own list keeps both
  // bindings, legal or not, in source order.
  check_program(checker, program);
  ASSERT_EQ(checker.foreign_bindings.size(), 2u);
  EXPECT_TRUE(checker.foreign_bindings[0].ffi_legal);
  EXPECT_FALSE(checker.foreign_bindings[1].ffi_legal);
  EXPECT_EQ(checker.foreign_bindings[1].ty.str(), "() => String");
}

}  // namespace
}  // namespace kiv::check::testing
