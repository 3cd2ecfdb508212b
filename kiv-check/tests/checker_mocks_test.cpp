/*
 * Checks `replace` statements, which swap an imported binding for a mock body. Each test fills a
 * checker's import tables by hand, checks a short source with it, and then reads the mocks that
 * the check recorded. The table compares diagnostics together with recorded mocks, so a refused
 * statement must also record nothing. The last test follows one mock into the checked program and
 * looks at what remains of its statement there.
 */
#include <gtest/gtest.h>

#include "checker_harness.hpp"

namespace kiv::check::testing {
namespace {

// Must run before the check, since imports get their types from these tables. `./elsewhere` is
// left out on purpose by the rows that need an import of unknown type, and `zone` is a union so
// that a narrower body can be tested against it.
void install_modules(Checker& c) {
  c.known_modules = {"std/text-utils", "./clock"};
  c.imported_values[{"std/text-utils", "slugify"}] = function_type({Type::string()}, Type::string());
  c.imported_values[{"./clock", "now"}] = Type::int64();
  c.imported_values[{"./clock", "zone"}] = Type::union_of({Type::string(), Type::null()});
  c.imported_values[{"std/io", "kiv_print"}] = function_type({Type::string()}, Type::null());
}

// Holds a recorded mock with its type flattened to text, so that rows can be written as plain
// strings and compared member by member. The span is not part of it; the last test looks at that
// separately.
struct MockWant {
  std::string symbol, name, module, ty;
  bool is_function;
  friend bool operator==(const MockWant&, const MockWant&) = default;
  // Lets a failed comparison print the mocks in readable form.
  friend std::ostream& operator<<(std::ostream& o, const MockWant& m) {
    return o << m.symbol << " " << m.name << " " << m.module << " " << m.ty << " " << m.is_function;
  }
};

struct Case {
  const char* name;
  const char* src;
  std::vector<std::string> diagnostics;
  std::vector<MockWant> mocks;
};

TEST(CheckerMocks, ReplaceStatements) {
  // The symbol joins module path and exported name, with slashes and dashes turned into
  // underscores and dots kept: `std/text-utils` and `slugify` give `std_text_utils_slugify`, and
  // `./clock` and `now` give `._clock_now`.
  const std::vector<Case> cases = {
      {"an aliased function import: the symbol comes from the path and the exported name",
       "import { slugify as slug } from \"std/text-utils\"\nreplace slug = (s: String) => s\n",
       {},
       {{"std_text_utils_slugify", "slugify", "std/text-utils", "(String) => String", true}}},
      {"an assignable body takes the declared type",
       "import { now, zone } from \"./clock\"\nreplace now = 5\nreplace zone = \"UTC\"\n",
       {},
       {{"._clock_now", "now", "./clock", "Int64", false},
        {"._clock_zone", "zone", "./clock", "String | Null", false}}},
      {"an import of unknown type takes the body's type",
       "import { later } from \"./elsewhere\"\nreplace later = \"soon\"\n",
       {},
       {{"._elsewhere_later", "later", "./elsewhere", "String", false}}},
      {"a name that is not imported",
       "replace nothing = 1\n",
       {"error `replace`: `replace nothing` must target an imported binding; `nothing` is not imported in this file. "
        "Add `import { nothing } from \"...\"` first (ADR-046)."},
       {}},
      {"a local value is not an import",
       "val local = 1\nreplace local = 2\n",
       {"error `replace`: `replace local` must target an imported binding; `local` is not imported in this file. "
        "Add `import { local } from \"...\"` first (ADR-046)."},
       {}},
      {"the alias, not the exported name, is what the file knows",
       "import { now as clockNow } from \"./clock\"\nreplace now = 1\n",
       {"error `replace`: `replace now` must target an imported binding; `now` is not imported in this file. Add "
        "`import { now } from \"...\"` first (ADR-046)."},
       {}},
      {"a body of the wrong type",
       "import { now } from \"./clock\"\nreplace now = \"noon\"\n",
       {"error `\"noon\"`: Expected type Int64, got String"},
       {}},
      {"a function body is checked against the import's signature",
       "import { slugify } from \"std/text-utils\"\nreplace slugify = (n: Int32) => n\n",
       {"error `n`: Expected type String, got Int32"},
       {}},
      {"a compiler intrinsic cannot be mocked, whatever the body",
       "import { kiv_print } from \"std/io\"\nreplace kiv_print = (s: String) => null\n",
       {"error `replace`: `replace kiv_print` targets a compiler intrinsic, which cannot be mocked (it is not a "
        "linkable symbol). Mock the stdlib wrapper that calls it instead (ADR-046)."},
       {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Mocks and diagnostics collect in the checker, so every row needs its own.
    Checker checker;
    install_modules(checker);
    Outcome out = run_check(k.src, checker);
    EXPECT_EQ(out.diagnostics, k.diagnostics);
    std::vector<MockWant> mocks;
    for (const ReplacementMock& m : checker.mocks)
      mocks.push_back({m.symbol, m.name, m.module, m.ty.str(), m.is_function});
    // Order counts: the row with two replacements expects them in the order they are written.
    EXPECT_EQ(mocks, k.mocks);
  }
}

// The mock stands in for the import; it is no binding of its own and reaches
// the checked program.
TEST(CheckerMocks, MockReachesTheProgramAndBindsNothing) {
  Checker checker;
  install_modules(checker);
  const char* src = "import { now } from \"./clock\"\nreplace now = 7\nval t = now\n";
  parse::Program program = parse_source(src);
  auto result = check_program(checker, program);
  ASSERT_TRUE(std::holds_alternative<CheckedProgram>(result));
  const CheckedProgram& checked = std::get<CheckedProgram>(result);
  ASSERT_EQ(checked.mocks.size(), 1u);
  // The import line does not contain the word, so the search lands on the statement's keyword,
  // where the mock's span has to begin.
  EXPECT_EQ(checked.mocks[0].span.start, std::string_view(src).find("replace"));
  // The replacement keeps its slot between the import and the `val`, reduced to a null literal, so
  // statement indexes still match the source.
  ASSERT_EQ(checked.stmts.size(), 3u);
  const auto* stmt = checked.stmts[1].as<TypedStmt::Expr>();
  ASSERT_NE(stmt, nullptr);
  EXPECT_TRUE(stmt->expr.is<TypedExpr::NullLit>());
  // The outcome is put together by hand because this test calls check_program directly. `t` shows
  // that reading `now` still gives the import's Int64.
  EXPECT_EQ(type_at(src, Outcome{{}, checker.typed_spans, true}, "t"), "Int64");
}

}  // namespace
}  // namespace kiv::check::testing
