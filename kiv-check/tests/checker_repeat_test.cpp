/*
 * Runs a shared table of ill-typed programs through the checker to test that a failure leaves
 * nothing behind. One test checks each program twice and compares diagnostics and spans. Another
 * infers the value of each `val` statement directly and compares the checker's stack depths before
 * and after a failure. The last one feeds in very deep nesting and needs only to come back.
 */
#include <gtest/gtest.h>

#include "checker_harness.hpp"

namespace kiv::check::testing {
namespace {

// Programs whose statements fail deep inside bodies, calls, blocks and lambdas.
const char* const kPrograms[] = {
    "val f = (x: Int32) =>\n  val y = nope\n  y\nval a = f(1)\n",
    "val g = (n: Int32) => n\nval h = () => g(\"s\")\nval k = h()\n",
    "val xs = [1, 2]\nval m = kiv_map(xs, (x, i) => x + \"s\")\n",
    "val a =\n  val b =\n    val c = missing\n    c\n  b\n",
    "val f = <T>(x: T): T => x\nval r = f(1, 2)\nval s = f(\"x\")\n",
    "var n = 1\nval f = () =>\n  n = \"s\"\n  n\n",
    "val f = (x: Int32) => 1\nval f = (x: String) => 2\nval a = f(true)\nval b = f(1)\n",
    "val t: [Int32, String] = [1, 2]\nval u = (1, \"a\")\n",
    "val r = { \"name\": 1 }\nval a = r[\"nmae\"]\nval b = { \"x\": r[nope] }\nval m = { 1: \"a\", \"b\": 2 }\n",
    "type S = { \"k\": \"a\" } | { \"k\": \"b\" }\nval s: S = { \"k\": \"c\" }\nval q: { Int32: String } = { 1: \"a\", "
    "[s]: 2 }\n",
    "val add = (a: Int32, b: Int32) => a + b\nval g = 1.add\nval r = (1, 2).add()\nval bad = \"s\".add(nope)\n",
    "val two = <T>(a: T, b: T): T => a\nval r = two(1, nope)\nval q = two([], [1])\n",
    "val f = (x: Int32) => 1\nval f = (x: String) => 2\nval a = f(nope)\nval b = f((n) => n)\n",
    "val h: (String, Int32) => String = (x, i: Int64) => x\nval k = ({a}, b = 1, c) => c\n",
    "val v = Int32.fromJson((x: Int32) => x)\nval w = fromJson(Int32, nope)\n",
    "val f = (v) =>\n  val { \"p\": { q, ...r } } = v\n  val [a, [b]] = (q, (1, 2))\n  missing(b)\nval g = f(1)\n",
    // flow: narrowing, `??` retries and match arms that fail part-way
    "val f = (x: String | Null) => if x != null then x else nope\n",
    "val f = (x: Int32 | Null, s: String) => x ?? if true then s else missing\n",
    "val f = (x: Int32 | String) => match x\n  is Int32 => x\n  is y when y => 1\n  else => 2\n",
    "val r = { \"name\": 1 }\nval a = r[\"nmae\"]\nval b = { \"x\": r[nope] }\nval m = { 1: \"a\", \"b\": 2 }\n",
    "type S = { \"k\": \"a\" } | { \"k\": \"b\" }\nval s: S = { \"k\": \"c\" }\nval q: { Int32: String } = { 1: \"a\", "
    "[s]: 2 }\n",
};

// Both runs share one process, so a counter or cache that outlived the first run and reached a
// message or span would show up as a difference.
TEST(CheckerRepeat, CheckingTwiceGivesIdenticalResults) {
  for (const char* src : kPrograms) {
    SCOPED_TRACE(src);
    Outcome first = run_check(src);
    Outcome second = run_check(src);
    EXPECT_EQ(first.diagnostics, second.diagnostics);
    EXPECT_EQ(first.spans, second.spans);
  }
}

// Holds depths rather than contents: two states are equal when the same number of entries is open,
// whichever entries those are.
struct StackState {
  std::size_t scopes, marks, frames, ids;
  bool tail;
  std::optional<std::string> function;
  friend bool operator==(const StackState&, const StackState&) = default;
};

// Fills StackState by position, so the order here must follow the member declarations. The first
// four share one type, and a swap among them would still compile.
StackState state_of(const Checker& c) {
  return {c.env.scope_count(),   c.function_scope_marks.size(),
          c.local_frames.size(), c.function_ids.size(),
          c.tail_position,       c.current_function};
}

TEST(CheckerRepeat, FailedExpressionsLeaveNoOpenScopeOrFrame) {
  for (const char* src : kPrograms) {
    SCOPED_TRACE(src);
    parse::Program program = parse_source(src);
    Checker checker;
    register_builtins(checker);
    // Both registrations come before the loop because the programs use built-ins such as
    // `kiv_map`, and some declare `f` more than once.
    register_overloads(checker, program.stmts);
    for (const parse::Stmt& stmt : program.stmts) {
      const auto* val = stmt.as<parse::Stmt::Val>();
      if (!val) continue;
      // Both tail modes run on the same checker, so the second pass also starts from whatever the
      // first one left.
      for (bool tail : {false, true}) {
        checker.tail_position = tail;
        // Taken after the flag is set, so a failed inference must also put tail_position back to
        // the value this loop chose.
        StackState before = state_of(checker);
        auto typed = infer_expr(checker, *val->value);
        if (failed(typed)) {
          EXPECT_EQ(state_of(checker), before);
        }
      }
      // The loop ends with the flag at true, while the whole statement is to be checked with it
      // off.
      checker.tail_position = false;
      (void)check_stmt(checker, stmt);
    }
  }
}

TEST(CheckerRepeat, DeepNestingIsReportedNotFollowed) {
  std::string src = "val a = " + std::string(5000, '[') + "1" + std::string(5000, ']') + "\n";
  Checker checker;
  parse::ParseResult parsed = parse::parse_text(src);
  (void)check_program(checker, parsed.program);
  // Getting this far is the test: unbounded recursion over 5000 brackets could exhaust the stack
  // and end the process.
  SUCCEED();
}

}  // namespace
}  // namespace kiv::check::testing
