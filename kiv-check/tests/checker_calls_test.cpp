/*
 * Covers how calls are checked: argument counts, literals adapting to parameters, inference of
 * generic types, overloads, fromJson, threads and streams. Most tests give run_table rows of
 * source text with the diagnostics and the variable types expected, so an empty diagnostic list
 * means the source must check cleanly. Where a setup function is passed, it prepares the Checker,
 * either to permit intrinsics or to supply imported functions. The last part skips source text for
 * the most part and calls the helpers for binding type variables and expanding aliases directly.
 */
#include <gtest/gtest.h>

#include <functional>

#include "checker_harness.hpp"

namespace kiv::check::testing {
namespace {

// Passed to run_table for sources that call `kiv_` functions by name, such as kiv_array_allocate.
void allow_intrinsics(Checker& c) { c.allow_intrinsics = true; }

Type tv(uint32_t id) { return Type::type_var(id); }

// Stand-ins for the standard library's stream and iteration functions.
void install_stream_modules(Checker& c) {
  // The key pairs module and name, just as the import lines in the stream tests spell them. One
  // Stream type serves as the result of readStream and as both ends of lines, so the calls can be
  // chained.
  Type text_stream = Type::stream(Type::string());
  c.imported_values[{"std/io", "readStream"}] = function_type({Type::string()}, text_stream);
  c.imported_values[{"std/stream", "lines"}] = function_type({text_stream}, text_stream);
  // map and find share this callback type, so variable 9501 in their results is whatever the
  // lambda returns. map is declared to give an array, which makes a Stream result in the tests
  // below a deliberate change by the checker.
  Type cb = function_type({Type::any_val()}, tv(9501));
  c.imported_values[{"std/iter", "map"}] = function_type({tv(9500), cb}, Type::array(tv(9501)));
  c.imported_values[{"std/iter", "find"}] = function_type({tv(9502), cb}, Type::union_of({tv(9501), Type::null()}));
  // size is here as the counterexample: it comes from std/iter like map and find, but using it
  // does not consume a stream.
  c.imported_values[{"std/iter", "size"}] = function_type({tv(9503)}, Type::int32());
}

// The error record as the checker prints it. It appears in the result of fromJson and in that of
// find over a stream.
const char* const kErrorText = "{ \"type\": String, \"message\": String }";

// The two limits differ once a parameter has a default: three parameters with one default need at
// least 2 arguments and take at most 3. A trailing comma asks for partial application, so f(1,)
// gives a function of the remaining two, the last still optional. When nothing remains, as in f(1,
// 2, 3,), the call simply runs and gives Int32.
TEST(CheckerCalls, Arity) {
  run_table({
      {"too many names the surplus",
       "val f = (x: Int32) => x\nval a = f(1, 2, 3)\n",
       {"error `(`: Too many arguments: expected 1, got 3"},
       {}},
      {"too few with optional parameters",
       "val f = (a: Int32, b: Int32, c: Int32 = 3) => a\nval r = f(1)\n",
       {"error `(`: Too few arguments: expected at least 2, got 1"},
       {}},
      {"partial application keeps the rest",
       "val f = (a: Int32, b: Int32, c: Int32 = 3) => a\nval g = f(1,)\nval h = f(1, 2, 3,)\n",
       {},
       {{"g", "(Int32, Int32?) => Int32"}, {"h", "Int32"}}},
  });
}

TEST(CheckerCalls, ArityHints) {
  struct HintCase {
    const char* src;
    const char* hint;
  };
  // The wording follows the numbers: three arguments for one parameter make 2 extra arguments in
  // the plural, one too many stays singular, and a function without parameters gets its own
  // phrase. With too few arguments, required and optional parameters are counted apart only if
  // there are optional ones.
  const HintCase cases[] = {
      {"val f = (x: Int32) => x\nval a = f(1, 2, 3)\n", "remove the 2 extra arguments — this function takes 1"},
      {"val f = () => 1\nval a = f(1)\n", "remove the 1 extra argument — this function takes no arguments"},
      {"val f = (a: Int32, b: Int32, c: Int32 = 3) => a\nval r = f(1)\n",
       "this function takes 2 required and 1 optional argument — to partially apply, add a trailing comma: f(x,)"},
      {"val f = (a: Int32, b: Int32) => a\nval r = f(1)\n",
       "this function takes 2 arguments — to partially apply, add a trailing comma: f(x,)"},
  };
  for (const HintCase& c : cases) {
    Checker checker;
    run_check(c.src, checker);
    // An assertion and not an expectation, because the next line indexes the list and must not run
    // when it is empty.
    ASSERT_EQ(checker.diagnostics.size(), 1u) << c.src;
    EXPECT_EQ(checker.diagnostics[0].hint.value_or(""), c.hint) << c.src;
  }
}

TEST(CheckerCalls, HiddenParameterNamesAreNeverSuggested) {
  // In both sources the checker has reason to add a parameter of its own: the first lambda has one
  // parameter fewer than its declared type, and the second takes a record pattern. The misspelt
  // names are chosen to resemble such names.
  const char* srcs[] = {
      "val g: (String, Int32) => String = (x) => __idx\n",
      "val f = ({a}) => __param\n",
  };
  for (const char* src : srcs) {
    Checker checker;
    run_check(src, checker);
    ASSERT_EQ(checker.diagnostics.size(), 1u) << src;
    // Asking rfind to start at 0 makes this a prefix test, so the rest of the message may change.
    EXPECT_EQ(checker.diagnostics[0].message.rfind("Undefined variable", 0), 0u) << src;
    EXPECT_EQ(checker.diagnostics[0].hint, std::nullopt) << src;
  }
}

// A literal takes the parameter's type if it fits and otherwise stays Int32, which then fails as
// an ordinary mismatch: 200 fits UInt8, 300 exceeds 255. For unsigned parameters the 64-bit
// pattern decides, so -5 suits UInt64 but is far beyond UInt16. For a callee that is no function,
// the row expects just the error of its argument, which shows that arguments are checked first and
// that one error is enough.
TEST(CheckerCalls, ArgumentsAgainstParameters) {
  run_table({
      {"literal adopts a small unsigned parameter", "val f = (x: UInt8) => x\nval a = f(200)\n", {}, {{"a", "UInt8"}}},
      {"literal too large for the parameter",
       "val f = (x: UInt8) => x\nval a = f(300)\n",
       {"error `300`: Argument 1 has type Int32, expected UInt8"},
       {}},
      {"negative literal fits a UInt64 parameter by its bits",
       "val f = (x: UInt64) => x\nval a = f(-5)\n",
       {},
       {{"a", "UInt64"}}},
      {"negative literal keeps its type for a narrower unsigned parameter",
       "val f = (x: UInt16) => x\nval a = f(-5)\n",
       {"error `-5`: Argument 1 has type Int32, expected UInt16"},
       {}},
      {"as a literal too large for a signed parameter does",
       "val f = (x: Int16) => x\nval a = f(40000)\n",
       {"error `40000`: Argument 1 has type Int32, expected Int16"},
       {}},
      {"float literal adopts Float32", "val f = (x: Float32) => x\nval a = f(1.5)\n", {}, {{"a", "Float32"}}},
      {"string literal takes the matching literal type",
       "val f = (m: \"r\" | \"w\") => m\nval a = f(\"w\")\nval b = f(\"x\")\n",
       {"error `\"x\"`: Argument 1 has type String, expected \"r\" | \"w\"\n  ↳ `String` is not assignable to any of: "
        "`\"r\"`, `\"w\"`"},
       {}},
      {"Number parameter rejects a string first",
       "val f = (n: Number) => n\nval a = f(1i8)\nval b = f(2.5)\nval c = f(\"s\")\n",
       {"error `\"s\"`: Argument 1 has type String, expected a numeric type (Number)"},
       {}},
      {"empty array argument that cannot fit",
       "val f = (xs: Int32) => xs\nval a = f([])\n",
       {"error `[`: cannot infer the element type of an empty array literal; add a type annotation, e.g. `val xs: "
        "Int32[] = []`"},
       {}},
      {"call argument checked against a concrete parameter",
       "val mk = () => 5\nval f = (x: String) => x\nval a = f(mk())\n",
       {"error `(`: Argument 1 has type Int32, expected String"},
       {}},
      {"dynamic callee takes anything",
       "val g: (AnyVal, AnyVal) => AnyVal = (a, b) => a\nval r = g(1, \"s\")\n",
       {},
       {}},
      {"type-variable callee", "val h = (f) => f(1)\n", {}, {}},
      {"non-function after its arguments",
       "val s = \"x\"\nval a = s(nope)\n",
       {"error `nope`: Undefined variable 'nope'"},
       {}},
  });
}

TEST(CheckerCalls, GenericInference) {
  // A bare literal is held back while another argument can decide: in pair(1, x) the Int64 of x
  // fixes T, then 1 adopts it, and the result is Int64[]. With no other source, as in id(5), the
  // literal settles on Int32. Lambdas depend on order too, since t gets its type from the argument
  // "s" before the body is checked. The two record rows differ in whether the later record has all
  // the fields required by the first; if not, the first binding stands and the later argument is
  // the one reported.
  run_table(
      {
          {"seed from the expected type",
           "val make = <T>(): T[] => kiv_array_allocate(0)\nval xs: String[] = make()\n",
           {},
           {}},
          {"literal waits for the other argument",
           "val pair = <T>(a: T, b: T): T[] => [a, b]\nval x: Int64 = 5\nval p = pair(1, x)\n",
           {},
           {{"p", "Int64[]"}}},
          {"literal alone decides", "val id = <T>(x: T): T => x\nval a = id(5)\n", {}, {{"a", "Int32"}}},
          {"empty array takes the other argument's element",
           "val push = <T>(xs: T[], x: T): T[] => xs\nval a = push([], \"s\")\n",
           {},
           {{"a", "String[]"}}},
          {"unsupplied generic parameter is Null",
           "val opt = <T>(a: Int32, b: T = null): T => b\nval r = opt(1)\nval g = opt(1,)\n",
           {},
           {{"r", "Null"}}},
          {"lambda parameter from an earlier argument",
           "val ap = <T, U>(x: T, f: (T) => U): U => f(x)\nval r = ap(\"s\", (t) => t)\n",
           {},
           {{"t", "String"}, {"r", "String"}}},
          {"later record with every field replaces",
           "val two = <T>(a: T, b: T): T => a\nval p: { \"a\": String } = { \"a\": \"x\" }\n"
           "val q: { \"a\": String | Null } = { \"a\": null }\nval r = two(p, q)\n",
           {},
           {{"r", "{ \"a\": String | Null }"}}},
          {"earlier record missing a field stays",
           "val two = <T>(a: T, b: T): T => a\nval p: { \"a\": String, \"b\": String } = { \"a\": \"x\", \"b\": \"y\" "
           "}\n"
           "val q: { \"a\": String } = { \"a\": \"z\" }\nval r = two(p, q)\n",
           {"error `q`: Argument 2 has type { \"a\": String }, expected { \"a\": String, \"b\": String }\n  ↳ the "
            "field \"b\" "
            "(type `String`) is required but missing"},
           {}},
      },
      allow_intrinsics);
}

TEST(CheckerCalls, Overloads) {
  // The bodies return different types on purpose, so the type of a reveals which overload was
  // taken. For 1i32, the Int32 result means that Int64 was preferred to Float64. The suffix
  // matters, as it gives the argument a definite type.
  run_table({
      {"cheapest conversion wins",
       "val f = (x: Int64) => 1\nval f = (x: Float64) => \"f\"\nval a = f(1i32)\n",
       {},
       {{"a", "Int32"}}},
      {"lambda argument fits only a function parameter",
       "val f = (x: Int32) => 1\nval f = (g: (Int32) => Int32) => \"fn\"\nval a = f((n) => n)\n",
       {},
       {{"a", "String"}}},
      {"no match names every candidate",
       "val f = (x: Int32) => 1\nval f = (x: String) => 2\nval a = f((n) => n)\n",
       {"error `f`: no matching overload for `f(<function>)`"},
       {}},
  });
}

TEST(CheckerCalls, OverloadHintsListCandidates) {
  Checker checker;
  run_check("val f = (x: Int32) => 1\nval f = (x: String) => 2\nval a = f(true)\n", checker);
  ASSERT_EQ(checker.diagnostics.size(), 1u);
  // Candidates appear in the order of declaration, each with its full signature, including the
  // inferred result.
  EXPECT_EQ(checker.diagnostics[0].hint.value_or(""),
            "the candidate overloads are:\n  • (Int32) => Int32\n  • (String) => Int32");
}

TEST(CheckerCalls, TrialTypingOfOverloadsLeavesNoTrace) {
  // Each overload is tried with an argument that cannot be typed. The attempts would report the
  // undefined name, so finding only the overload error shows that their diagnostics were
  // discarded.
  const char* src = "val f = (x: Int32) => 1\nval f = (x: String) => 2\nval a = f(nope)\n";
  Checker checker;
  Outcome out = run_check(src, checker);
  EXPECT_EQ(out.diagnostics, std::vector<std::string>{"error `f`: no matching overload for `f(<function>)`"});
}

TEST(CheckerCalls, FromJson) {
  // Rows take a pointer into this string, so it must be a local that outlives the call to
  // run_table.
  std::string union_text = std::string("Int32 | ") + kErrorText;
  // Parsing can fail, so the result is the requested type joined with the error record. The static
  // and the call form must give the same type. As soon as the program defines its own fromJson,
  // the method form goes to that one, and without a call the name is looked up like any other,
  // which fails here.
  run_table({
      {"static form", "val v = Int32.fromJson(\"5\")\n", {}, {{"v", union_text.c_str()}}},
      {"call form", "val v = fromJson(Int32, \"5\")\n", {}, {{"v", union_text.c_str()}}},
      {"functions are no Json value",
       "val f = (x: Int32) => x\nval r = Int32.fromJson(f)\n",
       {"error `f`: fromJson expects a Json value, got (Int32) => Int32"},
       {}},
      {"a user fromJson takes over",
       "val fromJson = (t: Int32, v: Int32) => v\nval n = 1\nval r = n.fromJson(2)\n",
       {},
       {{"r", "Int32"}}},
      {"partial form is an ordinary call",
       "val r = Int32.fromJson\n",
       {"error `fromJson`: Undefined variable 'fromJson'"},
       {}},
  });
}

TEST(CheckerCalls, KeysAndAsyncThunks) {
  // An error about threads does not spoil the result: after the mutable capture is reported, p is
  // still Promise<Int32>, so later code is checked against a useful type. The last row captures
  // nothing and fails for its result alone, because a function is no JSON-compatible value.
  run_table(
      {
          {"keys of a dynamic value", "val o: AnyVal = 1\nval k = kiv_keys(o)\n", {}, {{"k", "String[]"}}},
          {"mutable capture is reported and the call still types",
           "var n = 1\nval p = kiv_async(() => n)\nval q = p\n",
           {"error `(`: async thunk captures mutable variable 'n' — sharing mutable state across threads is not "
            "allowed"},
           {{"p", "Promise<Int32>", 1}}},
          {"function result cannot cross threads",
           "val p = kiv_async(() => (x: Int32) => x)\n",
           {"error `(`: async thunk returns non-transferable type '(Int32) => Int32' — async results must be "
            "JSON-compatible values"},
           {}},
      },
      allow_intrinsics);
}

TEST(CheckerCalls, StreamsThroughImportedFunctions) {
  // A stream may be consumed once, and the error points at the second use. What counts as
  // consuming depends on where the function comes from as well as its name: the imported lines
  // consumes, a local function called lines does not, nor does a partial application, which has
  // not run yet. Over a stream, map gives Stream<Int32> in place of the declared array, and the
  // result of find gains the error record. The string built for find is a temporary that lives
  // until this whole call ends.
  run_table(
      {
          {"consuming twice",
           "import { readStream } from \"std/io\"\nimport { lines } from \"std/stream\"\n"
           "val s = readStream(\"a\")\nval l = lines(s)\nval u = l\nval again = lines(s)\n",
           {"error `s`: Stream `s` is used after it was consumed — a Stream is an affine resource (use-at-most-once); "
            "it "
            "is moved into the first stream operation it flows into (any std/iter combinator dispatched to a stream "
            "backend — "
            "map/filter/take/drop/flatMap/takeWhile/dropWhile/flatten/concat/reduce/find/some/every/while/for "
            "— or any std/stream op: lines/linesMax/chunks/writeStream/drain/collect/readText/close/promise). Re-open "
            "the "
            "source for a second pass."},
           {{"l", "Stream<String>", 1}}},
          {"iteration over a stream stays a stream",
           "import { readStream } from \"std/io\"\nimport { map, find } from \"std/iter\"\n"
           "val s = readStream(\"a\")\nval m = map(s, (x) => 1)\nval t = readStream(\"b\")\nval f = find(t, (x) => "
           "2)\n",
           {},
           {{"m", "Stream<Int32>"}, {"f", (std::string("Int32 | Null | ") + kErrorText).c_str()}}},
          {"partial application consumes nothing",
           "import { readStream } from \"std/io\"\nimport { lines } from \"std/stream\"\n"
           "val s = readStream(\"a\")\nval p = lines(s,)\nval l = lines(s)\n",
           {},
           {}},
          {"a name outside the consuming list",
           "import { readStream } from \"std/io\"\nimport { size } from \"std/iter\"\n"
           "val s = readStream(\"a\")\nval a = size(s)\nval b = size(s)\n",
           {},
           {}},
          {"a local function of the same name",
           "import { readStream } from \"std/io\"\nval lines = (s: Stream<String>) => 1\n"
           "val s = readStream(\"a\")\nval a = lines(s)\nval b = lines(s)\n",
           {},
           {}},
      },
      install_stream_modules);
}

TEST(CheckerCalls, TailSelfCalls) {
  struct TailCase {
    const char* src;
    bool tail;
  };
  // A call counts if it targets the function itself and nothing is left to do afterwards. In the
  // second source the addition still has to run, and in the third the call in final position goes
  // to g.
  const TailCase cases[] = {
      {"val f = (n: Int32): Int32 => f(n - 1)\n", true},
      {"val f = (n: Int32): Int32 => 1 + f(n - 1)\n", false},
      {"val g = (n: Int32) => n\nval f = (n: Int32): Int32 => g(n)\n", false},
  };
  for (const TailCase& c : cases) {
    parse::Program program = parse_source(c.src);
    Checker checker;
    auto result = check_program(checker, program);
    ASSERT_TRUE(std::holds_alternative<CheckedProgram>(result)) << c.src;
    const auto& stmts = std::get<CheckedProgram>(result).stmts;
    // f is declared last in each source, which matters for the third, where g comes before it.
    const auto* val = stmts.back().as<TypedStmt::Val>();
    ASSERT_NE(val, nullptr);
    const auto* lambda = val->value.as<TypedExpr::Lambda>();
    ASSERT_NE(lambda, nullptr);
    const TypedExpr* body = &*lambda->body;
    // In `1 + f(n - 1)` the call is the right operand, so the addition is stepped over to reach
    // it; the other bodies are already the call.
    if (const auto* bin = body->as<TypedExpr::Binary>()) body = &*bin->right;
    const auto* call = body->as<TypedExpr::Call>();
    ASSERT_NE(call, nullptr) << c.src;
    EXPECT_EQ(call->tail_self_call, c.tail) << c.src;
  }
}

}  // namespace
}  // namespace kiv::check::testing

namespace kiv::check::testing {
namespace {

// Fields go in one by one in the order given; a repeated name would keep the type given last.
Type rec(std::vector<std::pair<std::string, Type>> fields) {
  RecordFields f;
  for (auto& [k, t] : fields) f.insert_or_assign(k, t);
  return Type::record(std::move(f));
}

TEST(CheckerCallSupport, MergingALaterArgumentsBinding) {
  struct Case {
    const char* name;
    Type first;
    Type later;
    Type want;
  };
  Type s = Type::string(), i = Type::int32();
  // A later binding replaces the first when it does not fit it, so String displaces Int32, but
  // Int32 leaves Int64 alone. There are two exceptions: an iterator over an array's own elements
  // keeps the array, and a record that lacks a required field of the first does not replace it. A
  // nullable field may be missing, so { a: Int32 } does replace a record with a String a and a
  // nullable b.
  const Case cases[] = {
      {"not assignable replaces", i, s, s},
      {"assignable keeps", Type::int64(), i, Type::int64()},
      {"an iterator of the array's elements keeps the array", Type::array(i), Type::iterator(i), Type::array(i)},
      {"record missing a required field keeps", rec({{"a", s}, {"b", s}}), rec({{"a", s}}), rec({{"a", s}, {"b", s}})},
      {"record with every field replaces", rec({{"a", s}}), rec({{"a", i}}), rec({{"a", i}})},
      {"missing nullable field replaces", rec({{"a", s}, {"b", Type::union_of({s, Type::null()})}}), rec({{"a", i}}),
       rec({{"a", i}})},
  };
  for (const Case& c : cases) {
    Checker checker;
    // Each row has its own bindings: infer writes the first argument's solution, then merge
    // decides whether the second overrides it. Reusing the map would carry over the result of the
    // row before.
    TypeVarBindings b;
    infer_call_type_args(checker, tv(9500), c.first, b);
    merge_call_type_args(checker, tv(9500), c.later, b);
    EXPECT_EQ(b.at(9500).str(), c.want.str()) << c.name;
  }
}

TEST(CheckerCallSupport, InferenceVariablesKeepTheirFirstSolution) {
  Checker checker;
  // Two separate maps play the part of two calls, so only the checker's own record can carry the
  // solution across. Variable 7 keeps Int32 there although the second call offers String, while
  // 9500 is bound in the call's map and must not show up in the checker's.
  TypeVarBindings first, second;
  infer_call_type_args(checker, tv(7), Type::int32(), first);
  infer_call_type_args(checker, tv(7), Type::string(), second);
  merge_call_type_args(checker, tv(9500), Type::string(), second);
  EXPECT_EQ(checker.type_var_bindings.at(7).str(), "Int32");
  EXPECT_EQ(checker.type_var_bindings.count(9500), 0u);
}

TEST(CheckerCallSupport, ExpandAliasesOpensOnlyTheOuterStructure) {
  parse::Program program = parse_source("type Name = String\nval x = 1\n");
  Checker checker;
  // The program is checked first because that puts Name into the checker's environment; without it
  // the alias would behave like Unknown below.
  ASSERT_TRUE(std::holds_alternative<CheckedProgram>(check_program(checker, program)));
  Type name = Type::alias("Name");
  EXPECT_EQ(expand_aliases(checker, Type::array(name)).str(), "String[]");
  EXPECT_EQ(expand_aliases(checker, Type::union_of({name, Type::null()})).str(), "String | Null");
  // The record keeps Name in its field, unlike the array element and the union member above.
  // Stopping there also keeps expansion finite for types that refer to themselves through a field.
  EXPECT_EQ(expand_aliases(checker, rec({{"n", name}})).str(), "{ \"n\": Name }");
  EXPECT_EQ(expand_aliases(checker, Type::alias("Unknown")).str(), "Unknown");
}

}  // namespace
}  // namespace kiv::check::testing
