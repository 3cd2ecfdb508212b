#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "checker_harness.hpp"
#include "unions.hpp"

namespace kiv::check::testing {
namespace {

// The two records share the key "kind" with different literal types, which makes their union a
// discriminated one.
const char* const kShapes =
    "type Circle = { \"kind\": \"circle\", \"r\": Float64 }\n"
    "type Square = { \"kind\": \"square\", \"side\": Float64 }\n";

// In `(x: String | Null) => if x != null then x else "none"`, occurrence 0 of x is the parameter,
// 1 the test and 2 the then branch. The facts follow boolean logic: a true `&&` proves both
// operands, but a false one does not tell which operand failed, so y stays Int32 | Null there. For
// `||` it is the false side that proves something about both.
TEST(CheckerFlow, NameNarrowing) {
  run_table({
      {"not-null test",
       "val f = (x: String | Null) => if x != null then x else \"none\"\nval r = f(null)\n",
       {},
       {{"x", "String", 2}, {"r", "String"}}},
      {"null on the left, else side",
       "val f = (x: String | Null) => if null == x then x else x\n",
       {},
       {{"x", "Null", 2}, {"x", "String", 3}}},
      {"parenthesised test",
       "val f = (x: String | Null) => if (x != null) then x else \"\"\n",
       {},
       {{"x", "String", 2}}},
      {"or of null tests knows only the else side",
       "val f = (x: String | Null, y: Int32 | Null) => if x == null || y == null then 0 else y\n",
       {},
       {{"y", "Int32", 2}}},
      {"and keeps both then facts",
       "val f = (x: String | Null, y: Int32 | Null) => if x != null && y != null then y else 0\n",
       {},
       {{"y", "Int32", 2}}},
      {"and knows nothing on the else side",
       "val f = (x: String | Null, y: Int32 | Null) => if x != null && y != null then 0 else y\n",
       {},
       {{"y", "Int32 | Null", 2}}},
      {"not swaps the sides",
       "val f = (x: String | Null) => if !(x == null) then x else x\n",
       {},
       {{"x", "String", 2}, {"x", "Null", 3}}},
      {"test on a non-union gives nothing",
       "val f = (x: String) => if x != null then x else x\n",
       {},
       {{"x", "String", 2}, {"x", "String", 3}}},
      {"narrowing ends with the branch",
       "val f = (x: String | Null) =>\n  val a = if x != null then x else \"\"\n  x\n",
       {},
       {{"x", "String", 2}, {"x", "String | Null", 3}}},
      {"right side of and sees the left's then facts",
       "val f = (x: Int32 | Null) => x != null && x + 1 > 0\n",
       {},
       {{"x", "Int32", 2}}},
      {"right side of or sees the left's else facts",
       "val f = (x: Int32 | Null) => x == null || x > 0\n",
       {},
       {{"x", "Int32", 2}}},
      {"the facts end with the operator",
       "val f = (x: Int32 | Null) =>\n  val ok = x != null && x > 0\n  x\n",
       {},
       {{"x", "Int32 | Null", 3}}},
      {"without the test the operand stays open",
       "val f = (x: Int32 | Null, b: Boolean) => b && x + 1 > 0\n",
       {"error `+`: Cannot apply operator Add to Int32 | Null and Int32"},
       {}},
      {"facts compose through nested ifs",
       "val f = (x: String | Int32 | Null) => if x != null then if x is String then x else x else 0\n",
       {},
       {{"x", "String", 3}, {"x", "Int32", 4}}},
  });
}

// For a union U and a test on a member M, the then and else types partition U, and `!` swaps them.
TEST(CheckerFlow, NarrowingPartitionsTheUnion) {
  const char* decls = "type A = { \"a\": Int32 }\ntype B = { \"b\": String }\n";
  parse::Program decl_program = parse_source(decls);
  Checker checker;
  // Checking the declarations leaves A and B known to this checker, which the name lookups and the
  // `is` tests below depend on.
  ASSERT_TRUE(std::holds_alternative<CheckedProgram>(check_program(checker, decl_program)));
  const std::vector<std::string> names = {"Null", "Int32", "String", "Boolean", "A", "B"};
  std::vector<Type> pool;
  // pool[i] must remain the type called names[i], because the loops build the test text from one
  // and compare with the other.
  for (const std::string& n : names) pool.push_back(std::get<Type>(resolve_pattern_type_name(checker, n)));

  // Handles a lone type as a set of one: removing Null from Null | Int32 leaves plain Int32, not a
  // union.
  auto member_set = [](const Type& t) {
    std::vector<std::string> out;
    if (t.is(TypeKind::Union))
      for (const Type& m : t.items()) out.push_back(m.str());
    else out.push_back(t.str());
    // Sorting makes the comparison independent of member order and meets the precondition of
    // set_intersection.
    std::sort(out.begin(), out.end());
    return out;
  };
  // Keeps each parsed condition alive for the rest of the test, at an address that does not move
  // when the vector grows.
  std::vector<std::unique_ptr<parse::Program>> keep;
  auto facts_of = [&](const std::string& cond) {
    keep.push_back(std::make_unique<parse::Program>(parse_source(cond + "\n")));
    const auto* stmt = keep.back()->stmts[0].as<parse::Stmt::ExprStmt>();
    return condition_narrowings(checker, *stmt->expr);
  };

  int checked = 0;
  // Each bit of the mask selects one pool type, so 6 types give 64 subsets. For example, mask 5
  // has bits 0 and 2 set and stands for Null and String.
  for (unsigned mask = 0; mask < (1u << pool.size()); ++mask) {
    // Leaves out the empty set and the single types, which form no union to narrow; 57 subsets
    // remain.
    if (__builtin_popcount(mask) < 2) continue;
    // Both member orders are tried, so a result that depended on the position of the tested member
    // would show up.
    for (bool reversed : {false, true}) {
      TypeList members;
      for (std::size_t i = 0; i < pool.size(); ++i)
        if (mask & (1u << i)) members.push_back(pool[i]);
      if (reversed) std::reverse(members.begin(), members.end());
      Type u = make_union(members);
      // A scope of its own lets every union bind x afresh; the matching pop removes it before the
      // next one.
      checker.env.push_scope();
      checker.env.define("x", u, false, std::nullopt);
      for (std::size_t i = 0; i < pool.size(); ++i) {
        if (!(mask & (1u << i))) continue;
        std::vector<std::string> tests = {"x is " + names[i]};
        // Null can be tested in two ways, and both must give the same partition.
        if (names[i] == "Null") tests.push_back("x == null");
        for (const std::string& test : tests) {
          SCOPED_TRACE(u.str() + " / " + test);
          auto facts = facts_of(test);
          ASSERT_EQ(facts.size(), 1u);
          // Both sides are dereferenced below, so a missing one has to end the test here.
          ASSERT_TRUE(facts[0].then_type && facts[0].else_type);
          EXPECT_TRUE(facts[0].then_type->eq(pool[i]));
          std::vector<std::string> then_members = member_set(*facts[0].then_type);
          std::vector<std::string> else_members = member_set(*facts[0].else_type);
          std::vector<std::string> both;
          std::set_intersection(then_members.begin(), then_members.end(), else_members.begin(), else_members.end(),
                                std::back_inserter(both));
          EXPECT_TRUE(both.empty());
          std::vector<std::string> all = then_members;
          all.insert(all.end(), else_members.begin(), else_members.end());
          std::sort(all.begin(), all.end());
          // Duplicates survive the concatenation, so equality means no member is lost or repeated.
          // For Null | Int32 | String and `x is Int32`, the then side {Int32} and the else side
          // {Null, String} sort to the three members of the union.
          EXPECT_EQ(all, member_set(u));

          auto negated = facts_of("!(" + test + ")");
          ASSERT_EQ(negated.size(), 1u);
          EXPECT_TRUE(negated[0].then_type->eq(*facts[0].else_type));
          EXPECT_TRUE(negated[0].else_type->eq(*facts[0].then_type));
          ++checked;
        }
      }
      checker.env.pop_scope();
    }
  }
  // Guards against loops that silently test nothing. A full run counts 434: 186 member tests plus
  // 31 extra null tests, in two orders.
  EXPECT_GT(checked, 0);
}

// When both `is` tests of an `&&` are true they claim different types for s. The facts then
// cancel, and the then branch, occurrence 3 because the condition uses s twice, sees the full
// union again.
TEST(CheckerFlow, TypeTestsNarrowNames) {
  std::string shapes = kShapes;
  std::string is_circle = shapes + "val f = (s: Circle | Square) => if s is Circle then s else s\n";
  std::string not_circle = shapes + "val f = (s: Circle | Square) => if !(s is Circle) then s else s\n";
  std::string both = shapes + "val f = (s: Circle | Square) => if s is Circle && s is Square then s else s\n";
  std::string unknown = shapes + "val f = (s: Circle | Square) => if s is Nope then s else s\n";
  run_table({
      {"is narrows both sides", is_circle.c_str(), {}, {{"s", "Circle", 2}, {"s", "Square", 3}}},
      {"not is swaps", not_circle.c_str(), {}, {{"s", "Square", 2}, {"s", "Circle", 3}}},
      {"conflicting then facts cancel", both.c_str(), {}, {{"s", "Circle | Square", 3}}},
      {"unknown type name", unknown.c_str(), {"error `Nope`: Unknown type 'Nope'"}, {}},
  });
}

// A path such as m["k"] can carry a fact of its own, separate from m["j"]. An integer index gets
// none, so xs[0] keeps its Null even right after the test. In the last case a String is assigned
// inside a match arm, and the later read must still see String | Null.
TEST(CheckerFlow, IndexPathNarrowing) {
  // Ends after the arrow, so each case appends an indented body. The temporary strings built from
  // it live until run_table returns, which keeps their c_str pointers valid during the call.
  const std::string rec = "val g = (m: { \"k\": String | Null, \"j\": String | Null }, b: Boolean) =>\n";
  run_table({
      {"not-null test narrows the then side",
       (rec + "  val r = if m[\"k\"] != null then m[\"k\"] else \"d\"\n  r\n").c_str(),
       {},
       {{"r", "String"}}},
      {"null test narrows the else side",
       (rec + "  val r = if m[\"k\"] == null then \"d\" else m[\"k\"]\n  r\n").c_str(),
       {},
       {{"r", "String"}}},
      {"not swaps the sides",
       (rec + "  val r = if !(m[\"k\"] == null) then m[\"k\"] else \"d\"\n  r\n").c_str(),
       {},
       {{"r", "String"}}},
      {"or of null tests narrows the else side",
       (rec + "  val r = if m[\"k\"] == null || m[\"j\"] == null then \"d\" else m[\"j\"]\n  r\n").c_str(),
       {},
       {{"r", "String"}}},
      {"the fact ends with the branch",
       (rec + "  val r = if m[\"k\"] != null then m[\"k\"] else \"d\"\n  val s = m[\"k\"]\n  s\n").c_str(),
       {},
       {{"s", "String | Null"}}},
      {"an integer index is no path",
       "val g = (xs: (String | Null)[]) =>\n  val r = if xs[0] != null then xs[0] else \"d\"\n  r\n",
       {},
       {{"r", "String | Null"}}},
      {"index-path facts end with their match arm",
       (rec + "  val r = match b\n    is true => m[\"k\"] = \"v\"\n    else => \"w\"\n  val s = m[\"k\"]\n  s\n")
           .c_str(),
       {},
       {{"s", "String | Null"}}},
  });
}

// The union lists the then type first, so `1 else null` reads Int32 | Null. An empty literal has
// type Never[]; it gives way to another array type, but beside Null or String it stays as a union
// member. When one branch already covers the other, as String | Null covers String, no new union
// is needed.
TEST(CheckerFlow, BranchJoins) {
  run_table({
      {"then first union",
       "val f = (c: Boolean) => if c then 1 else null\nval r = f(true)\n",
       {},
       {{"r", "Int32 | Null"}}},
      {"empty array takes the other array",
       "val f = (c: Boolean, xs: Int64[]) => if c then [] else xs\nval r = f(true, [])\n",
       {},
       {{"r", "Int64[]"}}},
      {"empty array never loses a null branch",
       "val f = (c: Boolean) => if c then [] else null\nval r = f(true)\n",
       {},
       {{"r", "Never[] | Null"}}},
      {"empty array never loses a string branch",
       "val f = (c: Boolean) => if c then \"s\" else []\nval r = f(true)\n",
       {},
       {{"r", "String | Never[]"}}},
      {"narrower branch widens to the other",
       "val f = (c: Boolean, s: String | Null) => if c then \"a\" else s\nval r = f(true, null)\n",
       {},
       {{"r", "String | Null"}}},
      {"condition must be boolean",
       "val f = (n: Int32) => if n then 1 else 2\n",
       {"error `n`: Expected type Boolean, got Int32"},
       {}},
      {"only the then failure is reported",
       "val f = (c: Boolean) => if c then nope else alsoNope\n",
       {"error `nope`: Undefined variable 'nope'"},
       {}},
  });
}

// The declared return type is what the branches are checked against. That lets the literals 1 and
// 2 be Int8, and puts a mismatch on the offending branch rather than on the whole `if`. Narrowing
// still applies first: y becomes Int32, which then fits Int64 | String.
TEST(CheckerFlow, CheckedIfAgainstExpectedType) {
  std::string disc = std::string(kShapes) +
                     "val f = (c: Boolean): Circle | Square => if c then { \"kind\": \"circle\", \"r\": 1.0 } else "
                     "{ \"kind\": \"square\", \"side\": 2.0 }\n";
  run_table({
      {"branches pick their members of a discriminated union", disc.c_str(), {}, {}},
      {"branches checked against the expected type", "val f = (c: Boolean): Int8 => if c then 1 else 2\n", {}, {}},
      {"branch mismatch",
       "val f = (c: Boolean): Int8 => if c then 1 else true\n",
       {"error `true`: Expected type Int8, got Boolean"},
       {}},
      {"whole condition narrows a checked if",
       "val f = (x: String | Null, y: Int32 | Null): Int64 | String => if x != null && y != null then y else 0\n",
       {},
       {{"y", "Int32", 2}}},
      {"negated condition narrows a checked if",
       "val f = (x: Int32 | Null): Int64 | Null => if !(x == null) then x else 0\n",
       {},
       {{"x", "Int32", 2}}},
  });
}

TEST(CheckerFlow, Coalesce) {
  run_table({
      {"literal default takes the non-null type",
       "val f = (x: Int8 | Null) => x ?? 0\nval r = f(null)\n",
       {},
       {{"r", "Int8"}}},
      {"default of another type joins",
       "val f = (x: Int32 | Null) => x ?? \"a\"\nval r = f(null)\n",
       {},
       {{"r", "Int32 | String"}}},
      {"never-null left operand",
       "val f = (s: String) => s ?? \"x\"\n",
       {"error `s`: left operand of `??` is never null (its type is String)"},
       {}},
      {"null left operand gives the default", "val r = null ?? 5\n", {}, {{"r", "Int32"}}},
      {"failing default", "val f = (x: Int32 | Null) => x ?? nope\n", {"error `nope`: Undefined variable 'nope'"}, {}},
      {"nested defaults",
       "val f = (x: Int32 | Null, y: Int32 | Null) => x ?? y ?? 0\nval r = f(null, null)\n",
       {},
       {{"r", "Int32"}}},
  });
}

// The first attempt at a default against the non-null type leaves nothing behind when it fails.
TEST(CheckerFlow, CoalesceSecondAttemptLeavesNoTrace) {
  // The default contains a String variable, so the attempt against Int32 fails after work has
  // begun inside the `if`, and the second attempt visits the same expressions again.
  const char* src =
      "val f = (x: Int32 | Null, b: Boolean, s: String) => x ?? if b then s else \"z\"\n"
      "val r = f(null, true, \"a\")\n";
  Outcome out = run_check(src);
  EXPECT_EQ(out.diagnostics, std::vector<std::string>{});
  EXPECT_EQ(type_at(src, out, "r"), "Int32 | String");
  // Occurrence 0 of the word s is the parameter, so 1 is its use in the then branch.
  std::size_t at = find_word(src, "s", 1);
  int spans_at_use = 0;
  // Adds one for each span that covers exactly this single character; a record left by the failed
  // attempt would bring the sum to two.
  for (const TypedSpan& s : out.spans) spans_at_use += s.span.start == at && s.span.end == at + 1;
  EXPECT_EQ(spans_at_use, 1);
}

// Stand-ins for the standard library's stream source and a consuming operation.
Outcome run_with_streams(const std::string& body) {
  Checker checker;
  Type text_stream = Type::stream(Type::string());
  // Imports are looked up by module and name, so these keys have to match the import lines in the
  // source below.
  checker.imported_values[{"std/io", "readStream"}] = function_type({Type::string()}, text_stream);
  checker.imported_values[{"std/stream", "lines"}] = function_type({text_stream}, text_stream);
  // Every body can rely on an unconsumed stream s, a Boolean c and a nullable n. The error count
  // of a test therefore reflects its own body alone.
  std::string src =
      "import { readStream } from \"std/io\"\nimport { lines } from \"std/stream\"\n"
      "val s = readStream(\"a\")\nval c = true\nval n: Int32 | Null = null\n" +
      body;
  return run_check(src, checker);
}

// Each branch or arm starts from the streams consumed before it; afterwards a
// stream consumed in any of them counts as consumed.
TEST(CheckerFlow, StreamsAreConsumedPerBranch) {
  const std::string again = "val again = lines(s)\n";
  // The annotated forms go through checking against an expected type, the others through
  // inference, so each path has to handle consumption by itself.
  const std::vector<std::pair<const char*, std::string>> forms = {
      {"inferred if", "val a = if c then lines(s) else lines(s)\n"},
      {"checked if", "val a: Stream<String> | Null = if c then lines(s) else lines(s)\n"},
      {"inferred match", "val a = match c\n  is true => lines(s)\n  else => lines(s)\n"},
      {"checked match", "val a: Stream<String> | Null = match c\n  is true => lines(s)\n  else => lines(s)\n"},
      {"consumed in one branch only", "val a = if c then lines(s) else s\n"},
  };
  for (const auto& [name, form] : forms) {
    SCOPED_TRACE(name);
    // The form alone must pass: if the then branch's consumption leaked into the else branch, its
    // `lines(s)` would already be an error.
    EXPECT_EQ(run_with_streams(form).diagnostics, std::vector<std::string>{});
    Outcome after = run_with_streams(form + again);
    // Exactly one error is expected, from the appended use, even when just one branch consumed s.
    ASSERT_EQ(after.diagnostics.size(), 1u);
    // rfind starting at position 0 can match only at the beginning, which makes this a prefix test
    // that leaves the rest of the message open.
    EXPECT_EQ(after.diagnostics[0].rfind("error `s`: Stream `s` is used after it was consumed", 0), 0u)
        << after.diagnostics[0];
  }
}

// The abandoned first attempt at a default consumes nothing.
TEST(CheckerFlow, CoalesceFirstAttemptConsumesNoStream) {
  // A stream does not fit Int32, so the default is checked twice. If the first attempt left s
  // marked as consumed, the second would report a use after consumption.
  Outcome out = run_with_streams("val a = n ?? if c then lines(s) else lines(s)\n");
  EXPECT_EQ(out.diagnostics, std::vector<std::string>{});
}

TEST(CheckerFlow, CoalesceLowering) {
  parse::Program program = parse_source("val f = (x: Int32 | Null) => x ?? 0\n");
  Checker checker;
  auto result = check_program(checker, program);
  ASSERT_TRUE(std::holds_alternative<CheckedProgram>(result));
  const auto& val = std::get<CheckedProgram>(result).stmts.at(0).as<TypedStmt::Val>();
  ASSERT_NE(val, nullptr);
  const auto* lambda = val->value.as<TypedExpr::Lambda>();
  ASSERT_NE(lambda, nullptr);
  const auto* block = lambda->body->as<TypedExpr::Block>();
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(block->stmts.size(), 1u);
  const auto* hidden = block->stmts[0].as<TypedStmt::Val>();
  ASSERT_NE(hidden, nullptr);
  // Having no name keeps the binding out of reach of user code; the tree refers to it by id.
  EXPECT_FALSE(hidden->name.has_value());
  EXPECT_EQ(hidden->ty.str(), "Int32 | Null");
  const auto* pick = block->result->as<TypedExpr::If>();
  ASSERT_NE(pick, nullptr);
  const auto* cond = pick->cond->as<TypedExpr::Binary>();
  ASSERT_NE(cond, nullptr);
  EXPECT_EQ(cond->op, parse::BinOp::NotEq);
  const auto* then_id = pick->then_branch->as<TypedExpr::Ident>();
  ASSERT_NE(then_id, nullptr);
  // The then branch reads the stored value instead of repeating the left operand, so that operand
  // appears once.
  EXPECT_EQ(then_id->binding_id, hidden->binding_id);
  // The binding itself keeps Int32 | Null, while this use of it carries the narrowed type.
  EXPECT_EQ(then_id->ty.str(), "Int32");
  EXPECT_EQ(pick->ty.str(), "Int32");
}

}  // namespace
}  // namespace kiv::check::testing
