/*
 * Checks whole programs given as source text and compares the diagnostics and the types found at
 * chosen pieces of that text. Most tests are tables for run_table, where a row holds a name, the
 * source, the full list of expected diagnostics and the expected types. A diagnostic is written as
 * its severity, the source text it points at and its message, so a row also fixes where an error
 * is reported. The remaining tests call run_check, check_program or single functions directly,
 * where they need their own Checker or look at something other than a table row can express.
 */
#include <gtest/gtest.h>

#include "checker_harness.hpp"

namespace kiv::check::testing {
namespace {

TEST(CheckerProgram, LiteralsAndConversions) {
  // An unsuffixed literal takes Int32 up to 2147483647 and Int64 from 2147483648 on. Against an
  // unsigned type a negative literal counts as 2^64 plus its value: -7 becomes
  // 18446744073709551609, which is why the messages show such large numbers. `-1` for UInt64 and
  // the written 18446744073709551615 have the same bits, so the checker has to know which form was
  // written to refuse the second for Int32. Where a row has several bad values, each one is
  // reported, and values that do fit, such as "w" for `Mode`, add nothing to the list.
  run_table({
      {"int32 edge", "val a = 2147483647\nval b = 2147483648\n", {}, {{"a", "Int32"}, {"b", "Int64"}}},
      {"negative below int32 is Int64", "val a = -3000000000\n", {}, {{"a", "Int64"}}},
      {"suffixes",
       "val a = 7f32\nval b = 7u8\nval c = 1.5\nval d = 1.5f32\n",
       {},
       {{"a", "Float32"}, {"b", "UInt8"}, {"c", "Float64"}, {"d", "Float32"}}},
      {"suffixed literal out of range",
       "val a = 300u8\n",
       {"error `300u8`: literal 300 is out of range for type UInt8"},
       {}},
      {"annotation adapts literal", "val a: UInt8 = 200\nval b: Float64 = a\n", {}, {{"a", "UInt8"}, {"b", "Float64"}}},
      // A negative literal is read by its 64 bits against an unsigned type: only UInt64 holds them.
      {"negative literal for a narrow unsigned type",
       "val a: UInt8 = -1\nval b: UInt16 = -1\nval c: UInt32 = -1\nval g = (): UInt32 => -7\n",
       {"error `-1`: literal 18446744073709551615 is out of range for type UInt8",
        "error `-1`: literal 18446744073709551615 is out of range for type UInt16",
        "error `-1`: literal 18446744073709551615 is out of range for type UInt32",
        "error `-7`: literal 18446744073709551609 is out of range for type UInt32"},
       {}},
      {"negative literal for UInt64",
       "val a: UInt64 = -1\nval c: UInt64 = -1_000_000_000_000_000\n",
       {},
       {{"a", "UInt64"}, {"c", "UInt64"}}},
      {"a minus is told from large unsigned bits by how the literal is written",
       "val a = 18446744073709551615\nval b: UInt64 = 18446744073709551615\n",
       {},
       {{"a", "UInt64"}, {"b", "UInt64"}}},
      {"large unsigned bits fit no narrower type",
       "val x: Int32 = 18446744073709551615\n",
       {"error `18446744073709551615`: literal 18446744073709551615 is out of range for type Int32"},
       {}},
      {"nor in an operator",
       "val n: Int32 = 1\nval y = n + 18446744073709551615\n",
       {"error `18446744073709551615`: literal 18446744073709551615 is out of range for type Int32"},
       {}},
      {"a long written negative is read by its bits",
       "val c: UInt32 = -1_000_000_000_000_000\n",
       {"error `-1_000_000_000_000_000`: literal 18445744073709551616 is out of range for type UInt32"},
       {}},
      {"narrowing conversion refused",
       "val a: Int64 = 5\nval b: Int32 = a\n",
       {"error `a`: Expected type Int32, got Int64"},
       {}},
      {"string literal type",
       "val a: \"on\" = \"off\"\n",
       {"error `\"off\"`: Expected literal type \"on\", got \"off\""},
       {}},
      {"literal-type unions",
       "type Mode = \"r\" | \"w\"\nval m: Mode = \"w\"\nval n: Mode = \"x\"\nval d: 1 | 2 = 3\n",
       {"error `\"x\"`: Expected type \"r\" | \"w\", got \"x\"", "error `3`: Expected type 1 | 2, got 3"},
       {}},
      {"a literal member beside Null", "val k: \"r\" | Null = \"r\"\nval j: 1 | Null = 1\n", {}, {}},
      {"a block's result is checked",
       "val x: UInt8 =\n  val y = 1\n  300\nval z: Int64 =\n  7\n",
       {"error `300`: literal 300 is out of range for type UInt8"},
       {}},
      {"interpolation takes any value", "val n = 1\nval s = \"n=${n}\"\n", {}, {{"s", "String"}}},
      {"tuple from parentheses", "val p = (1, \"x\")\nval q = (2)\n", {}, {{"p", "[Int32, String]"}, {"q", "Int32"}}},
  });
}

TEST(CheckerProgram, BindingsAndShadowing) {
  // The shadowing rule looks at locals: `val x` inside a function is refused when the top level
  // has an `x`, and a leading underscore as in `_t` does not lift the rule, but a parameter `g`
  // may reuse the name of a function. In the empty array row only `xs` is reported, because the
  // annotation on `ys` supplies the element type that `[]` cannot.
  run_table({
      {"top-level reused inside a function",
       "val x = 1\nval f = () =>\n  val x = 2\n  x\n",
       {"error `x`: `x` shadows a binding from an enclosing scope"},
       {}},
      {"hidden and built-in style names are exempt",
       "val x = 1\nval f = (_) =>\n  val kiv_tmp = 2\n  kiv_tmp\n",
       {},
       {}},
      {"underscore-prefixed local is checked",
       "val _t = 1\nval f = () =>\n  val _t = 2\n  _t\n",
       {"error `_t`: `_t` shadows a binding from an enclosing scope"},
       {}},
      {"parameter named like a function", "val g = () => 1\nval f = (g: Int32) => g\n", {}, {}},
      {"var holding a stream",
       "val s = kiv_io_stdin_stream\n",
       {"error `kiv_io_stdin_stream`: `kiv_io_stdin_stream` is a compiler-internal intrinsic and cannot be used in "
        "user code"},
       {}},
      {"empty array needs annotation",
       "val xs = []\nval ys: Int32[] = []\n",
       {"error `[`: cannot infer the element type of an empty array literal; add a type annotation, e.g. `val xs: "
        "Int32[] = []`"},
       {}},
      {"var and val spans", "var n = 1\nval m = n\n", {}, {{"n", "Int32"}, {"m", "Int32"}}},
  });
}

TEST(CheckerProgram, IdentifiersAndAssignment) {
  // The place of the error depends on what is wrong with an assignment: an immutable or undefined
  // target is reported at the name, a value of the wrong type at the value. Assigning to an
  // undefined name gives the same message as reading one. `kiv_print` is refused because these
  // rows run without allow_intrinsics.
  run_table({
      {"undefined with suggestion",
       "val count = 1\nval y = coutn\n",
       {"error `coutn`: Undefined variable 'coutn'"},
       {}},
      {"assign to val", "val a = 1\na = 2\n", {"error `a`: Cannot assign to immutable binding 'a'"}, {}},
      {"assign wrong type", "var a = 1\na = \"s\"\n", {"error `\"s\"`: Expected type Int32, got String"}, {}},
      {"assign undefined", "b = 2\n", {"error `b`: Undefined variable 'b'"}, {}},
      {"assign typed span", "var a = 1\na = 2\n", {}, {{"a", "Int32", 1}}},
      {"intrinsic in user code",
       "kiv_print(1)\n",
       {"error `kiv_print`: `kiv_print` is a compiler-internal intrinsic and cannot be used in user code"},
       {}},
  });
}

TEST(CheckerProgram, Operators) {
  // Unsuffixed literals bend to the other operand, typed values do not. With `u` a UInt8, `u + 2`
  // passes and `u + 300` is reported at the literal, since 300 is above 255. Two literals settle
  // on the wider type in either order, so 1 and 3000000000 both give Int64. The suffix in `1i32`
  // fixes its type, so adding it to a UInt8 widens the result to Int64 instead of adapting the
  // literal. Comparing values of different types, as in `1 == "x"`, is no error and gives Boolean.
  run_table({
      {"concatenation refused",
       "val s = \"a\" + \"b\"\n",
       {"error `+`: String concatenation with + is not supported; use interpolation: \"${a}${b}\""},
       {}},
      {"sub on strings", "val s = \"a\" - 1\n", {"error `-`: Cannot apply operator Sub to String and Int32"}, {}},
      {"literal widening is symmetric",
       "val a = 3000000000 + 1\nval b = 1 + 3000000000\n",
       {},
       {{"a", "Int64"}, {"b", "Int64"}}},
      {"literal adapts to other operand",
       "val u: UInt8 = 1\nval v = u + 2\nval w = u + 300\n",
       {"error `300`: literal 300 is out of range for type UInt8"},
       {}},
      {"mixed widths widen", "val a: UInt8 = 1\nval b = a + 1i32\n", {}, {{"b", "Int64"}}},
      {"bitwise on float",
       "val a = 1.5 & 1\n",
       {"error `&`: bitwise operator BAnd requires integer operands, got Float64"},
       {}},
      {"unary", "val a = !1\n", {"error `!`: logical operator ! requires a boolean operand, got Int32"}, {}},
      {"bitnot float",
       "val a = ~1.5\n",
       {"error `~`: bitwise operator ~ requires an integer operand, got Float64"},
       {}},
      {"comparisons are boolean", "val a = 1 == \"x\"\n", {}, {{"a", "Boolean"}}},
  });
}

TEST(CheckerProgram, ArraysAndBlocks) {
  // A wrong element count is reported at the opening bracket, a spread at its operand. The
  // parentheses in `(Int32 | Null)[]` matter, because without them the text would read as Int32 or
  // an array of Null. The stream rows fix which message wins: a lone `s` gets the stream refusal,
  // a spread `...s` gets the general message about non-arrays, and `[s, nope]` reports only the
  // undefined name, so the stream refusal must not hide an error in a later element.
  run_table({
      {"joined element types", "val a = [1, 2]\nval b = [1, 2.5]\n", {}, {{"a", "Int32[]"}, {"b", "Float64[]"}}},
      {"spread of non-array", "val a = [...1]\n", {"error `1`: spread element must be an array, but got `Int32`"}, {}},
      {"tuple arity",
       "val t: [Int32, String] = [1]\n",
       {"error `[`: Expected a 2-element array for type [Int32, String], got 1 element(s)"},
       {}},
      {"spread against a tuple is reported",
       "val xs = [1]\nval t: [Int32, Int32] = [1, ...xs]\n",
       {"error `xs`: a spread cannot fill the elements of the tuple type [Int32, Int32]"},
       {}},
      {"block result", "val a =\n  val b = 2\n  b\nval c = a\n", {}, {{"c", "Int32"}}},
      {"messages show an array of a union as it is written",
       "val a = [1, null]\nval b: Int32[] = a\n",
       {"error `a`: Expected type Int32[], got (Int32 | Null)[]\n  ↳ the element type doesn't match:\n    ↳ this can "
        "be "
        "`Null`, but `Null` is not assignable to `Int32`"},
       {}},
      {"a stream is no array item",
       "val f = (s: Stream<String>) => [s]\n",
       {"error `s`: a Stream cannot be stored in an array element — keep it in a `val` binding (a Stream is an affine "
        "resource; v1 confines it to local bindings)"},
       {}},
      {"a stream is no spread operand",
       "val f = (s: Stream<String>) => [...s]\n",
       {"error `s`: spread element must be an array, but got `Stream<String>`"},
       {}},
      {"later element errors win",
       "val f = (s: Stream<String>) => [s, nope]\n",
       {"error `nope`: Undefined variable 'nope'"},
       {}},
  });
}

TEST(CheckerProgram, FunctionsAndCalls) {
  // Count errors are reported at the opening parenthesis of the call, a type error at the argument
  // itself. The trailing comma in `f(1,)` asks for partial application and leaves `(String) =>
  // String`; a call that is merely short, without the comma, is refused as too few arguments. In
  // the callback row the argument 2 makes `T` Int32, which types `n`, and `n > 1` then makes `U`
  // Boolean, so plain arguments have to be used before the lambda is checked. `1.inc()` passes 1
  // as the first argument.
  run_table({
      {"call before declaration", "val a = f(1)\nval f = (x: Int32): Int32 => x\n", {}, {{"a", "Int32"}}},
      {"defaults", "val f = (x: Int32, y: Int32 = 2) => x + y\nval a = f(1)\n", {}, {{"a", "Int32"}}},
      {"too many",
       "val f = (x: Int32) => x\nval a = f(1, 2, 3)\n",
       {"error `(`: Too many arguments: expected 1, got 3"},
       {}},
      {"too few",
       "val f = (x: Int32, y: Int32) => x\nval a = f(1)\n",
       {"error `(`: Too few arguments: expected at least 2, got 1"},
       {}},
      {"argument mismatch",
       "val f = (x: Int32) => x\nval a = f(\"s\")\n",
       {"error `\"s\"`: Argument 1 has type String, expected Int32"},
       {}},
      {"non-function", "val s = \"x\"\nval a = s(1)\n", {"error `(`: Cannot call non-function type String"}, {}},
      {"generic inference",
       "val id = <T>(x: T): T => x\nval a = id(\"s\")\nval b = id(1)\n",
       {},
       {{"a", "String"}, {"b", "Int32"}}},
      {"partial application", "val f = (x: Int32, y: String) => y\nval g = f(1,)\n", {}, {{"g", "(String) => String"}}},
      {"lambda against expected type", "val f: (Int32) => Int32 = (x) => x + 1\n", {}, {{"x", "Int32", 1}}},
      {"lambda result checked",
       "val f: (Int32) => String = (x) => x\n",
       {"error `x`: Expected type String, got Int32"},
       {}},
      {"callback param from argument",
       "val ap = <T, U>(x: T, f: (T) => U): U => f(x)\nval r = ap(2, (n) => n > 1)\n",
       {},
       {{"r", "Boolean"}}},
      {"member call", "val inc = (x: Int32) => x + 1\nval a = 1.inc()\n", {}, {{"a", "Int32"}}},
  });
}

TEST(CheckerProgram, FunctionLiterals) {
  // A pattern parameter has no name of its own, so the message uses `__param_2`, counted from
  // zero, and points at the parenthesis. `Int32?` in the type of `k` marks a parameter with a
  // default. Each `Number` is a variable of its own, so passing 1 for `a` puts no Int32 demand on
  // `b`; "s" is refused for not being numeric. Among the declared results only `g` fails: the
  // literal 1 adapts to Int64, and a function declared Null accepts a body of 42. A field missing
  // from the annotated record, like `b`, is read as Null.
  run_table({
      {"required after a default, named at the parameter",
       "val f = (a: Int32 = 1, b: Int32) => a + b\n",
       {"error `b`: required parameter 'b' cannot follow a parameter with a default value"},
       {}},
      {"a pattern parameter is named by its position",
       "val f = ({x}, y = 1, [p]) => y\n",
       {"error `(`: required parameter '__param_2' cannot follow a parameter with a default value"},
       {}},
      {"default sees the earlier parameter",
       "val k = (x: Int32, y: Int32 = x) => y\nval r = k(1)\n",
       {},
       {{"k", "(Int32, Int32?) => Int32"}, {"r", "Int32"}}},
      {"Number parameters are separate variables",
       "val f = (a: Number, b: Number) => a\nval r = f(1, \"s\")\n",
       {"error `\"s\"`: Argument 2 has type String, expected a numeric type (Number)"},
       {}},
      {"Number result takes the body's type",
       "val f = (x: Number): Number => x\nval r = f(2.5)\n",
       {},
       {{"r", "Float64"}}},
      {"Number result refuses a string",
       "val f = (): Number => \"x\"\n",
       {"error `(`: Function body has type String, declared return type is Number (a numeric type)"},
       {}},
      {"Number inside a generic application",
       "val f = (p: Promise<Number>) => 1\n",
       {"error `(`: `Number` is a parameter constraint, not a value type; it is only valid on a function parameter or "
        "return (e.g. `(x: Number) => …`). Annotate this binding with a concrete numeric family such as `Int32` or "
        "`Float64`."},
       {}},
      {"declared results",
       "val f = (): Null => 42\nval g = (): Int32 => \"s\"\nval h = (): Int64 => 1\n",
       {"error `(`: Function body has type String, declared return type is Int32"},
       {}},
      {"destructured parameters",
       "val f = ({a, b}: { \"a\": Int32 }) => b\nval g = ([x, ...rest]: [Int32, String]) => rest\n",
       {},
       {{"f", "({ \"a\": Int32 }) => Null"}, {"g", "([Int32, String]) => Int32[]"}}},
  });
}

TEST(CheckerProgram, LambdasAgainstExpectedTypes) {
  // A lambda may leave out a last Int32 parameter that the expected type has, so `(x) => x` fits
  // `(String, Int32) => String` and can still be called with two arguments. If it names that
  // parameter, an annotation other than Int32 is refused. A sole parameter is the element and not
  // an index, so `x: Int64` is accepted where Int32 is expected. Intrinsics are allowed for the
  // whole table because the last row calls `kiv_map`.
  run_table(
      {
          {"surplus Int32 becomes a hidden index",
           "val g: (String, Int32) => String = (x) => x\nval r = g(\"a\", 1)\n",
           {},
           {{"x", "String", 1}}},
          {"annotated index must be Int32",
           "val h: (String, Int32) => String = (x, i: Int64) => x\n",
           {"error `i`: the index parameter of an iterator callback must be Int32"},
           {}},
          {"an element that is Int32 is no index", "val g: (Int32) => Int64 = (x: Int64) => x\n", {}, {}},
          {"index left unannotated", "val h: (String, Int32) => Int32 = (x, i) => i\n", {}, {{"i", "Int32", 1}}},
          {"result checked against the expected result", "val f: (Int32) => Int64 = (x) => 1\n", {}, {}},
          {"callback result", "val xs = [1, 2]\nval ys = kiv_map(xs, (x, i) => x + i)\n", {}, {{"ys", "Int32[]"}}},
      },
      [](Checker& c) { c.allow_intrinsics = true; });
}

TEST(CheckerProgram, Overloads) {
  // Overloads are told apart by their parameter types alone: two with an Int32 parameter are
  // duplicates even though one returns Int32 and the other String. In the generic row both
  // candidates accept 1 and the concrete one wins, giving String, while `true` fits only the
  // generic one and gives Boolean. Without a call there are no arguments to choose by, so `val g =
  // f` is refused.
  run_table({
      {"chosen by argument",
       "val f = (x: Int32) => 1\nval f = (x: String) => \"s\"\nval a = f(\"x\")\n",
       {},
       {{"a", "String"}}},
      {"no match",
       "val f = (x: Int32) => 1\nval f = (x: String) => 2\nval a = f(true)\n",
       {"error `f`: no matching overload for `f(Boolean)`"},
       {}},
      {"duplicate",
       "val f = (x: Int32) => 1\nval f = (x: Int32) => \"s\"\n",
       {"error `f`: duplicate definition: an overload of `f` with these parameter types already exists"},
       {}},
      {"a concrete overload beats a generic one, which keeps its own type",
       "val f = <T>(x: T) => x\nval f = (x: Int32) => \"n\"\nval a = f(1)\nval b = f(true)\n",
       {},
       {{"a", "String"}, {"b", "Boolean"}}},
      {"as a value",
       "val f = (x: Int32) => 1\nval f = (x: String) => 2\nval g = f\n",
       {"error `f`: `f` is an overloaded function and cannot be used as a value"},
       {}},
  });
}

TEST(CheckerProgram, LinkNames) {
  struct Case {
    TypeList params;
    // Ends the link name. Punctuation in the type text all turns into underscores, so different
    // parameter lists can come out alike, and different numbers then keep the names apart.
    uint64_t n;
    const char* want;
  };
  RecordFields fields;
  fields.insert_or_assign("a", Type::int32());
  // The name is followed by `$`, the parameter types joined with `_`, and the number; an empty
  // list reads `void`. For `Int32[]` with number 1, the two brackets become two underscores and
  // the separator adds a third, hence `Int32___1`.
  const Case cases[] = {
      {{Type::int32(), Type::int32()}, 7, "add$Int32_Int32_7"},
      {{}, 3, "add$void_3"},
      {{Type::array(Type::int32())}, 1, "add$Int32___1"},
      {{Type::record(fields)}, 2, "add$___a___Int32___2"},
  };
  for (const Case& c : cases) EXPECT_EQ(overload_link_name("add", c.params, c.n), c.want);
}

TEST(CheckerProgram, ErrorsKeepCheckingAndDropPendingSpans) {
  const char* src = "val a = 1\nval b = nope\nval c = 2\n";
  Outcome out = run_check(src);
  EXPECT_FALSE(out.ok);
  ASSERT_EQ(out.diagnostics.size(), 1u);
  // The error in `b` also costs the valid `c` its typed span, so types at source text can be
  // relied on only when the check succeeds.
  EXPECT_EQ(type_at(src, out, "c"), "<no typed span>");
}

TEST(CheckerProgram, WarningsAloneSucceed) {
  Checker checker;
  // Without this the intrinsic would be refused as an error, and `ok` could not be true.
  checker.allow_intrinsics = true;
  Outcome out = run_check("kiv_io_stdin_stream()\n", checker);
  EXPECT_TRUE(out.ok);
  ASSERT_EQ(out.diagnostics.size(), 1u);
  // rfind from position 0 can match only at the very start, so this tests the prefix and leaves
  // the rest of the message open.
  EXPECT_EQ(out.diagnostics[0].rfind("warning `", 0), 0u) << out.diagnostics[0];
}

// Type parameters are defined only while their declaration or signature
// resolves; afterwards each name means what it meant before.
TEST(CheckerProgram, TypeParametersStayInsideTheirDeclaration) {
  // Each source uses `T` after the declaration that introduced it. In the second row `T` is String
  // before `Box<T>` and `Pair<T, U>` and must be String again afterwards, so `Pair<Int32, T>`
  // becomes `[Int32, String]`. If the parameter were merely removed, `val s: T` would fail as an
  // unknown type.
  run_table({
      {"a declaration's parameter is unknown after it",
       "type Box<T> = { \"v\": T }\nval b: Box<String> = { \"v\": \"s\" }\nval t: T = 1\n",
       {"error `T`: Unknown type 'T'"},
       {}},
      {"a parameter that shadows a declared type gives the name back",
       "type T = String\ntype Box<T> = { \"v\": T }\ntype Pair<T, U> = [T, U]\nval s: T = \"a\"\n"
       "val b: Box<Int32> = { \"v\": 1 }\nval p: Pair<Int32, T> = [1, \"x\"]\n",
       {},
       {{"s", "String"}, {"b", "{ \"v\": Int32 }"}, {"p", "[Int32, String]"}}},
      {"a generic function's parameter is unknown after its signature",
       "val id = <T>(x: T): T => x\nval t: T = 1\n",
       {"error `T`: Unknown type 'T'"},
       {}},
  });
}

// Declarations that write the same parameter names share one list; each
// still reads as exactly the names it wrote, before and after its check.
TEST(CheckerProgram, DeclarationsKeepTheirOwnParameterNames) {
  parse::Program program = parse_source(
      "type A<T> = { \"a\": T }\ntype B<K, V> = { \"k\": K, \"v\": V }\ntype C<T> = A<T>[]\ntype D = Int32\n"
      "type E<K, V> = B<K, V> | Null\ntype F<T, U> = [T, U]\n");
  struct Case {
    const char* name;
    std::vector<std::string> params;
  };
  const Case cases[] = {{"A", {"T"}}, {"B", {"K", "V"}}, {"C", {"T"}}, {"D", {}}, {"E", {"K", "V"}}, {"F", {"T", "U"}}};
  Checker checker;
  register_type_decls(checker, program.stmts);
  // Read before any check has run, so registration alone must already supply the right names.
  for (const Case& c : cases) EXPECT_EQ(checker.env.lookup_type_decl(c.name)->type_params.names(), c.params) << c.name;
  ASSERT_TRUE(std::holds_alternative<CheckedProgram>(check_program(checker, program)));
  for (const Case& c : cases) {
    // Looked up again instead of kept from the first loop, so the test does not depend on entries
    // staying in place during the check.
    const TypeDeclEntry* entry = checker.env.lookup_type_decl(c.name);
    EXPECT_EQ(entry->type_params.names(), c.params) << c.name;
    EXPECT_EQ(entry->type_params.empty(), c.params.empty()) << c.name;
  }
  // The body is stored expanded: `B<K, V>` has been replaced by its record, written with the
  // parameters of `E`.
  EXPECT_EQ(checker.env.lookup_type_decl("E")->ty.str(), "{ \"k\": K, \"v\": V } | Null");
}

// A generic declaration may name another one with all of its arguments; one
// that fails keeps standing for itself, so its later uses are refused as a
// generic name without arguments.
TEST(CheckerProgram, GenericDeclarationsNamingEachOther) {
  // Shared start of several rows. `G0` receives the key type of `G1`, not its value type, which
  // decides the innermost `value` in the expected texts.
  const std::string chain =
      "type G0<T> = { \"value\": T }\n"
      "type G1<T, U> = { \"key\": T, \"value\": U, \"prev\": G0<T> | Null }\n";
  // In the first row `G2<String, Int32>` passes both arguments to `G1`, which passes only String
  // on to `G0`, so the innermost record is `{ "value": String }`. The row with a wrong value uses
  // the same path: 2 is an Int32 where String is needed, and the message has to lead down through
  // `prev` to that record. In the last row the expanded types of `b` and `w` spell out the record
  // behind `P`, while `q`, annotated with `P` directly, still shows the name.
  run_table({
      {"each naming the one before with all its arguments",
       chain + "type G2<T, U> = { \"key\": T, \"value\": U, \"prev\": G1<T, U> | Null }\n"
               "val last: G2<String, Int32> = { \"key\": \"k\", \"value\": 1, \"prev\": { \"key\": \"j\", "
               "\"value\": 2, \"prev\": null } }\n",
       {},
       {{"last",
         "{ \"key\": String, \"value\": Int32, \"prev\": { \"key\": String, \"value\": Int32, "
         "\"prev\": { \"value\": String } | Null } | Null }"}}},
      {"a missing argument inside a declaration, then a use of that declaration",
       chain + "type G2<T, U> = { \"key\": T, \"value\": U, \"prev\": G1<T> | Null }\n"
               "val last: G2<String, Int32> = { \"key\": \"k\", \"value\": 1, \"prev\": null }\n",
       {"error `G1`: Type 'G1' expects 2 argument(s), got 1", "error `G2`: Type 'G2' requires 2 type argument(s)"},
       {}},
      {"a generic named before its declaration",
       "type Pair<T> = { \"first\": Box<T> }\ntype Box<T> = { \"v\": T }\n",
       {"error `Box`: Type 'Box' requires 1 type argument(s)"},
       {}},
      {"a wrong value is still found deep inside",
       chain + "val g: G1<String, Int32> = { \"key\": \"k\", \"value\": 1, \"prev\": { \"value\": 2 } }\n",
       {"error `{`: Expected type { \"key\": String, \"value\": Int32, \"prev\": { \"value\": String } | Null }, "
        "got { \"key\": String, \"value\": Int32, \"prev\": { \"value\": Int32 } }\n"
        "  \u21b3 field \"prev\" doesn't match:\n"
        "    \u21b3 `{ \"value\": Int32 }` is not assignable to any of: `{ \"value\": String }`, `Null`"},
       {}},
      {"an instantiation drops the names of the declared records in the body, also through another generic",
       "type P = { \"x\": Int32 }\ntype Box<T> = { \"p\": P, \"v\": T }\ntype Wrap<T> = { \"inner\": Box<T> }\n"
       "val b: Box<String> = { \"p\": { \"x\": 1 }, \"v\": \"s\" }\n"
       "val w: Wrap<Int32> = { \"inner\": { \"p\": { \"x\": 1 }, \"v\": 2 } }\nval q: P = { \"x\": 3 }\n",
       {},
       {{"b", "{ \"p\": { \"x\": Int32 }, \"v\": String }"},
        {"w", "{ \"inner\": { \"p\": { \"x\": Int32 }, \"v\": Int32 } }"},
        {"q", "P"}}},
  });
}

}  // namespace
}  // namespace kiv::check::testing
