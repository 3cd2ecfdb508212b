#include "kiv/parse/formatter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kiv/common/stack_thread.hpp"
#include "formatter_check.hpp"

namespace kiv::parse {
namespace {

struct Case {
  const char* name;
  const char* input;
  const char* want;
  // Dropped `null` statements change the tree on purpose.
  bool same_tree = true;
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    FormatResult r = format_source(c.input);
    ASSERT_TRUE(r.ok) << c.name << ": " << r.diagnostics.front().message;
    EXPECT_EQ(r.text, c.want) << c.name;
    if (c.same_tree) {
      testing::expect_meaning_kept(c.input, c.name);
    } else {
      EXPECT_EQ(format_source(r.text).text, r.text) << c.name << ": not idempotent";
    }
  }
}

TEST(FormatSource, RefusesTextWithParseErrorsWithTheParsersDiagnostics) {
  const char* text = "val = 5\nimport { a } frm \"m\"\n";
  FormatResult r = format_source(text);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.text.empty());
  EXPECT_EQ(r.diagnostics, parse_text(text).diagnostics);
  EXPECT_FALSE(r.diagnostics.empty());
}

// The parser says nothing of a problem inside a hole. A hole whose parse read
// all of it prints as the tree that parse made (the golden `holes` shows it);
// one with tokens after its expression, or whose printed tree would not read
// back as itself, is refused with the hole's own messages.
TEST(FormatSource, RefusesAHoleThatIsNotOneExpression) {
  struct Case {
    const char* text;
    std::vector<std::string> messages;
  };
  std::vector<Case> cases = {
      {"val s = \"${a b}\"\n", {"unexpected Ident(\"b\")"}},
      {"val s = \"${a + ) b}\"\n", {"unexpected token RParen"}},
      {"val s = \"x ${\"${a b}\"} y\"\n", {"unexpected Ident(\"b\")"}},
      {"\"${{(b(",
       {"unexpected token Eof", "expected RParen, got Eof", "expected Colon, got Eof", "unexpected token Eof",
        "expected RBrace, got Eof"}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(parse_text(c.text).diagnostics.empty()) << c.text;
    FormatResult r = format_source(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_FALSE(r.unfaithful) << c.text;
    std::vector<std::string> found;
    for (const Diagnostic& d : r.diagnostics) found.push_back(d.message);
    EXPECT_EQ(found, c.messages) << c.text;
  }
  EXPECT_TRUE(format_source("val s = \"${f(a, b)} and ${ {\"k\": 1} }\"\n").ok);
}

// Texts the printers still get wrong (found by fuzzing): printed, each would
// regroup statements or move a comment on the next pass, or the index would
// take the assignment's block in parentheses. The formatter checks
// its output and leaves them as written.
TEST(FormatSource, RefusesWhatItCannotPrintFaithfully) {
  const std::string texts[] = {
      std::string("v=\"${()=>\n  & \"u\x01~\"\n"),
      std::string("\"${(\x1d=\n=>)=>"),
      std::string("s=\n l\x13=()=>\n.\0", 14),
  };
  for (const std::string& text : texts) {
    FormatResult r = format_source(text);
    EXPECT_FALSE(r.ok) << text;
    EXPECT_TRUE(r.unfaithful) << text;
    EXPECT_TRUE(r.text.empty()) << text;
    ASSERT_EQ(r.diagnostics.size(), 1u) << text;
    EXPECT_EQ(r.diagnostics[0].message,
              "the formatter could not print this program faithfully; the text is left as written");
  }
}

TEST(FormatSource, FileLevelLayout) {
  run_cases({
      {"empty file", "", ""},
      {"only comments lose their blank lines", "// a\n\n\n// b\n", "// a\n// b\n"},
      {"blank lines collapse, none at the start", "\n\nval a = 1\n\n\n \nval b = 2", "val a = 1\n\nval b = 2\n"},
      {"top-level null disappears", "val a = 1\nnull\nval b = 2\n", "val a = 1\nval b = 2\n", false},
      {"null in a block disappears", "val f =\n  null\n  val a = 1\n  a\n", "val f =\n  val a = 1\n  a\n", false},
      {"block left with its result alone", "val f =\n  null\n  1\n", "val f = 1\n", false},
      {"comment after the last statement", "val a = 1\n// end\n", "val a = 1\n// end\n"},
      {"blank line after a leading comment survives", "// c\n\nval a = 1\n", "// c\n\nval a = 1\n"},
      {"comment of a multi-line statement ends its last line", "val f = (x) => // c\n  x\n",
       "val f = (x) =>\n  x // c\n"},
  });
}

// Line starts are counted in characters: multi-byte characters on either side
// of an 8-byte word's edge, newlines inside and at the ends of words, and
// invalid bytes.
TEST(FormatSource, LineStartsCountCharacters) {
  struct LineCase {
    const char* text;
    std::vector<uint32_t> starts;
  };
  const std::vector<LineCase> cases = {
      {"", {0}},
      {"\n", {0, 1}},
      {"a\nb", {0, 2}},
      {"abcdefg\u20ac\nxyz\n", {0, 9, 13}},
      {"abcdefgh\nijklmnop\n", {0, 9, 18}},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\nx\U0001d11e\ny", {0, 10, 13}},
      {"\xff\xfe\n\n", {0, 3, 4}},  // each invalid byte is one replacement character
  };
  for (const LineCase& c : cases)
    EXPECT_EQ(Formatter::with_comments(std::string_view(c.text), {}).line_starts, c.starts) << c.text;
}

// Each of these guards a way in which the printed text once read back as a
// different program or lost part of it.
TEST(FormatRulings, HolesStayOnOneLine) {
  run_cases({
      {"breaking call inside a hole", "val u = \"${f(x, [1, 2, 3, 4, 5])}\"\n",
       "val u = \"${f(x, [1, 2, 3, 4, 5])}\"\n"},
      {"long object inside a hole", "val u = \"${g({\"a\": 1, \"b\": 2, \"c\": 3})}\"\n",
       "val u = \"${g({ \"a\": 1, \"b\": 2, \"c\": 3 })}\"\n"},
  });
}

TEST(FormatRulings, EqualsPaddingOnlyForBindings) {
  run_cases({
      {"string with \" = \" in a call", "val x  = 1\nprint(\"a = b\")\nval yy = 2\n",
       "val x  = 1\nprint(\"a = b\")\nval yy = 2\n"},
      {"assignment statement", "var x  = 1\ny = 2\nvar yy = 2\n", "var x  = 1\ny = 2\nvar yy = 2\n"},
  });
}

TEST(FormatRulings, MatchNeverJoinedOnOneLine) {
  run_cases({
      {"match body of a lambda argument in a chain", "val r = xs.map((x) => match x\n  is A => 1\n  else => 2)\n",
       "val r = xs.map(x =>\n  match x\n    is A => 1\n    else => 2\n)\n"},
  });
}

TEST(FormatRulings, TypesAndPatternsKeepTheirMeaning) {
  run_cases({
      {"array of union", "type A = (X | Y)[]\n", "type A = (X | Y)[]\n"},
      {"union inside intersection", "type A = (X | Y) & Z\n", "type A = (X | Y) & Z\n"},
      {"function as union member", "type A = ((X) => Y) | Z\n", "type A = ((X) => Y) | Z\n"},
      {"function as array element", "type A = ((X) => Y)[]\n", "type A = ((X) => Y)[]\n"},
      {"keyof under array", "type A = (keyof T)[]\n", "type A = (keyof T)[]\n"},
      {"quotes and backslashes", "type A = {\"q\\\"k\": \"l\\\\x\"}\nval {\"a\\\"b\": v} = p\n",
       "type A = { \"q\\\"k\": \"l\\\\x\" }\nval { \"a\\\"b\": v } = p\n"},
      // A key that spells a keyword (the literals' words among them) keeps its
      // quotes; one that only starts like a keyword is a name.
      {"keyword keys in a pattern", "val k = x has {\"null\", \"foreign\", \"iff\", \"foreigner\", \"true\"}\n",
       "val k = x has { \"null\", \"foreign\", iff, foreigner, \"true\" }\n"},
  });
}

TEST(FormatRulings, LooseOperandsAreWrapped) {
  run_cases({
      {"is inside ==", "val q = (x is Int32) == true\n", "val q = (x is Int32) == true\n"},
      {"comparison under is", "val a = (a < b) is Bool\n", "val a = (a < b) is Bool\n"},
      {"assignment in a sum", "val t = 1 + (x = 2)\n", "val t = 1 + (x = 2)\n"},
      {"index assignment in a sum", "val t = 1 + (a[0] = 2)\n", "val t = 1 + (a[0] = 2)\n"},
      {"binary under !", "val c = !(a + b)\n", "val c = !(a + b)\n"},
      {"assignment under ??", "val d = (a = 1) ?? b\n", "val d = (a = 1) ?? b\n"},
      {"one-element tuple", "val r = (a,)\n", "val r = (a,)\n"},
      {"else arm with a guard", "val o = match x\n  else when y => 2\n  else => 3\n",
       "val o = match x\n  else when y => 2\n  else => 3\n"},
  });
}

TEST(FormatRulings, NoCommentIsLost) {
  run_cases({
      // The call goes on one line, where no rule prints the branch's comment.
      {"comment of a branch folded onto one line", "xs.each(if c then\n  a // note\nelse\n  b)\nval z = 1\n",
       "xs.each(if c then a else b)\n// note\nval z = 1\n"},
      {"comment after a foreign binding", "import foreign \"m\"\n  val f: () => A // why\n",
       "import foreign \"m\"\n  val f: () => A // why\n"},
      // Read again, the comment would be filed at the lambda body and swallow the comma.
      {"comment after a broken chain",
       "val i = xs.filter((x) => x > 1).map((x) => x * 2).reduce((a, b) => a + b, 0) // c\n",
       "val i = xs\n  .filter(x => x > 1)\n  .map(x => x * 2)\n  .reduce((a, b) => a + b, 0)\n// c\n"},
      {"comment of a placeholder result printed once", "val f = (a) =>\n  // inside\nif c then f()\nval z = 1\n",
       "val f = (a) =>\n  // inside\n  if c then\n    f()\n  val z = 1\n  null\n", false},
      {"comment after a lambda body inside arguments", "g(\n  (x) => y // c\n)\n", "g(x =>\n  y // c\n)\n"},
      // The lambda's body is the first anchor after the comment, but the chain starts first.
      {"comment above a chain statement with a lambda argument", "// c\nd\n  .m((f) => x)\n  .m\n",
       "// c\nd\n  .m(f => x)\n  .m\n"},
      // So does a block's result: the comment stayed out of it and went below the statement.
      {"comment above a chain result with a lambda argument", "val v =\n  c\n  // k\n  d\n    .m((f) => x)\n    .m\n",
       "val v =\n  c\n  // k\n  d\n    .m(f => x)\n    .m\n"},
      {"comment after a broken chain result with a lambda argument", "if b then n n\n .p(f=>x) .m // c\n",
       "if b then\n  n\n  // c\n  n\n    .p(f => x)\n    .m\n"},
  });
}

// Inputs found by fuzzing, each of which once printed a text that did not
// parse, parsed to another program, lost a comment or grew on every pass.
TEST(FormatRulings, FuzzedInputsKeepTheirMeaning) {
  run_cases({
      {"float literal beyond the double range", "val a = 1e999\nval b = 2e400f32\n",
       "val a = 1e999\nval b = 2e400f32\n"},
      {"overflowing float in a pattern", "val p = x is 1e999\n", "val p = x is 1e999\n"},
      {"quoted key without a binding", "val b = x has {\"k:\"}\n", "val b = x has { \"k:\" }\n"},
      {"quoted key with a space", "val c = x has {\"a b\"}\n", "val c = x has { \"a b\" }\n"},
      {"quoted key bound to itself", "val { \"k-1\": k } = o\nval { \"id\": id } = o\n",
       "val { \"k-1\": k } = o\nval { id } = o\n"},
      {"assignment of a block as a last operand", "val z = n + x =\n  a\n  b\n", "val z = n + x =\n  a\n  b\n"},
      {"index assignment of a block under ??", "val z = n ?? a[0] =\n  a\n  b\n", "val z = n ?? a[0] =\n  a\n  b\n"},
      {"comment whose text ends another", " x ///\n//\n", "x ///\n//\n", false},
      {"line holding only a tab", "a\n\tb", "a\n\t\nb\n"},
      {"comment after a stray tab", "\tt//\n", "\t\n//\nt\n"},
      {"comment after a stray tab in a block", "val f =\n  \tt // c\n  1\n", "val f =\n  \t\n  // c\n  t\n  1\n"},
      {"statement starting with a negative literal", "val c = xs.len -1\nval d = x -2.5.f()\n",
       "val c = xs.len\n(-1)\nval d = x\n(-2.5).f()\n"},
      // The chain's statement is filed at its last link, two lines below its start.
      {"comment inside a member chain statement", "x\n  .f // c\n  .g\n", "// c\nx\n  .f\n  .g\n"},
      {"operator after an assignment's block", "val q = l=\n  a\n  1\n& v\n", "val q = l =\n  a\n  1\n& v\n"},
      {"negative literals after prefixes", "val a = ~ -6\nval d = [... -5]\n", "val a = ~ -6\nval d = [... -5]\n"},
      {"source parentheses holding parentheses", "val a = x - (y % (0 - z))\n", "val a = x - (y % (0 - z))\n"},
      {"lambda inside an argument's operand", "f(a + ((x) => 1))\n", "f(a + ((x) => 1))\n"},
      {"comment above a statement after a stray dedent", "r = t\n  .#\n//\np()\n", "r = t.#\n//\np()\n"},
      {"quoted keyword key in a pattern", "val q = x has {\"val\"}\n", "val q = x has { \"val\" }\n"},
      {"comment after a statement with branches and elements", "if a then b\n/ c // x\n[a, b] + c // k\n",
       "(if a then b else null) / c // x\n[a, b] + c // k\n"},
      {"comment before a hugged lambda body", "val r = a\n.h.//\ng(()=>{})\n", "//\nval r = a\n  .h\n  .g(() => {})\n"},
      {"lambda as a then-branch before else", "val q = m > (if c then (() => 1) else 2)\n",
       "val q = m > (if c then (() => 1) else 2)\n"},
      {"leading minus over an assignment's block", "val q = -x =\n  a\n  b\n", "val q = - x =\n  a\n  b\n"},
      {"comment after a lambda element", "val a = [\n  (x) => x, // c\n  2\n]\n",
       "val a = [\n  (x) => x, // c\n  2\n]\n"},
      {"operator after a lambda body holding an assignment's block", "()=>val y=\n y a\n%v",
       "() =>\n  val y =\n    y\n    a\n  null\n% v\n"},
      {"leading minus over a branch holding an assignment's block", "-if a then i=\n n n",
       "- if a then\n  i =\n    n\n    n\nelse\n  null\n"},
      {"prefix over a match subject holding an assignment's block", "!match!e=\n e E", "!match !e =\n  e\n  E\n"},
      // The index follows the test's type, so it applies to the whole assignment.
      {"index after a test over an assignment's block", "v=n=\n x y\nis F[0]", "v = n =\n  x\n  y\nis F[0]\n"},
      // A lambda argument earlier on the line would take the comment and print it below.
      {"comment after a chain on a lambda argument in a branch", "if b then\n  m((f) => x).a // c\n",
       "if b then\n  m(f => x).a // c\n"},
      // The right operand breaks as the user wrote it: its last line is its own,
      // not the operator's, and a comment there would be filed at the operand.
      {"comment after an operator whose right operand breaks, in a block",
       "if c then d\n.p(x => null) & p //\n.p.y z\n", "if c then\n  //\n  d.p(x => null) & p\n    .p\n    .y\n  z\n"},
      {"comment after an operator whose right operand breaks, in a branch",
       "val v = if c then d\n.p(x => null) ?? p //\n.p.y\nelse 0\n",
       "val v = if c then\n  //\n  d.p(x => null) ?? p\n    .p\n    .y\nelse\n  0\n"},
  });
}

TEST(FormatRulings, DeeplyNestedCallsStayFast) {
  // Every level prints its arguments several times; without the memo this
  // input takes years, with it a few milliseconds.
  std::string s = "x";
  for (int i = 0; i < 30; ++i) s = "fnname(argument_" + std::to_string(i) + ", " + s + ")";
  std::string lambdas = "x";
  for (int i = 0; i < 30; ++i) lambdas = "g(a, (y) => {\"k\": " + lambdas + ", \"j\": 1, \"m\": 2})";
  testing::expect_meaning_kept("val v = " + s + "\nval w = " + lambdas + "\n", "deep");
}

TEST(FormatRulings, AssignmentsInsideOperatorsStayFast) {
  // Found by fuzzing: every level asked again about each assignment below it,
  // so each line pair took eight times as long as the one before; forty pairs
  // would take years.
  std::string s = "v = t\n";
  for (int i = 0; i < 40; ++i) s += ".o\n.al | z = 1 / al | z = v = t\n";
  testing::expect_meaning_kept(s, "assignments inside operators");
}

void on_stack_of(std::size_t bytes, const std::function<void()>& work) { run_on_stack_of(bytes, work); }

std::string repeated(std::string head, std::string_view link, int n) {
  for (int i = 0; i < n; ++i) head += link;
  return head;
}

TEST(FormatRulings, ChainsTakeNoStackPerLevel) {
  // A list or an argument list tries its one-line form first, asks whether
  // its items hold a block, and every operand asks whether the source wrapped
  // it in parentheses: a one-line printer or a search for blocks that recursed
  // once per link ended the process on a 200,000-call chain, and the search
  // for the `(` around each operand made a long sum take minutes. Chains of
  // indexing and of `??` recursed in the layout printer too, and so did
  // members mixed with calls or indexing, each of whose links also printed
  // the whole chain below it on one line to see whether it fitted.
  const std::string calls = repeated("f", "()", 200000), sum = repeated("1", " + 1", 100000);
  for (const std::string& value : {"[" + calls + "]", "g(" + calls + ")", "[" + sum + "]", "g(" + sum + ")",
                                   "[" + sum + " ?? 1]", "[" + repeated("x", ".y", 100000) + "]",
                                   "{ \"k\": " + calls + " }", repeated("x", "[0]", 100000),
                                   repeated("x", " ?? x", 100000), repeated("f", "()[0]", 100000),
                                   repeated("x", ".y[0]", 100000), repeated("x", ".a.b[0]", 60000),
                                   repeated("f", ".y()[0]", 60000), "g(" + repeated("x", ".y()", 100000) + ")"}) {
    FormatResult r;
    on_stack_of(std::size_t{4} << 20, [&] { r = format_source("val a = " + value + "\n"); });
    EXPECT_TRUE(r.ok) << value.substr(0, 12);
  }
}

TEST(FormatRulings, AnAssignmentsBlockIsFoundAnywhereAlongALongChain) {
  // A long operator chain keeps what it learnt about blocks below each link
  // for some links only; a block at the bottom, the middle or the top must
  // still print bare, or the output would not read back.
  const std::string block = "l =\n  a\n  1\n";
  for (int links : {3, 16, 17, 40, 100}) {
    const std::string left = repeated("v", " & v", links) + " & ";
    const std::string right = repeated("", "& v ", links) + "\n";
    for (const std::string& text :
         {"val q = " + block + right, "val q = " + block + right + "is F[0]\n", "val q = " + left + block + right,
          "val q = " + left + block + "is F[0]\n", "val q = -" + left + block + right,
          "val q = " + repeated("v", " ?? v", links) + " ?? " + block})
      testing::expect_meaning_kept(text, std::to_string(links) + " links: " + text.substr(0, 40));
  }
}

TEST(FormatLayout, StatementsAndBlocks) {
  run_cases({
      {"binding of a block", "val f =\n    val a = 1\n    a\n", "val f =\n  val a = 1\n  a\n"},
      {"assignment of a block", "x =\n    val a = 1\n    a\n", "x =\n  val a = 1\n  a\n"},
      {"index assignment of a block", "a[0] =\n  val b = 1\n  b\n", "a[0] =\n  val b = 1\n  b\n"},
      {"replace never exported", "replace now = 1\n", "replace now = 1\n"},
      {"type parameters", "type P<T,U> = [T, U]\n", "type P<T, U> = [T, U]\n"},
      {"import items", "import {a, b as c} from \"p\"\n", "import { a, b as c } from \"p\"\n"},
      {"operand indented under a line that ends with its operator", "val total = price +\n  tax\nval n = 1\n",
       "val total = price + tax\nval n = 1\n"},
  });
  // A line that begins with the operator is an error, and the text is left as written.
  FormatResult r = format_source("val total = price\n  + tax\n");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.text.empty());
}

TEST(FormatLayout, LiteralsAndCalls) {
  run_cases({
      {"integer spellings", "val a = 0xFF\nval b = 0x_ff\nval c = -0x10\nval d = 1_000u32\n",
       "val a = 0xFF\nval b = 0x_ff\nval c = -0x10\nval d = 1000u32\n"},
      {"beyond the signed range", "val e = 18446744073709551615u64\n", "val e = 18446744073709551615u64\n"},
      {"floats", "val f = 2.5e10\nval g = 0.1\nval h = 3.0f32\nval i = 1e0\n",
       "val f = 25000000000.0\nval g = 0.1\nval h = 3.0f32\nval i = 1.0\n"},
      {"string escapes", "val s = \"\\t\\\"\\${ $x\"\n", "val s = \"\\t\\\"\\${ $x\"\n"},
      {"trailing comma kept", "f(a, b,)\nf()\n", "f(a, b,)\nf()\n"},
      {"lambda argument loses its parentheses", "f((x) => x)\nval g = (x) => x\n", "f(x => x)\nval g = (x) => x\n"},
      {"lambda argument with a result type keeps them", "f((x): A => x)\n", "f((x): A => x)\n"},
      {"hugged last lambda", "g(a, (x) => {\"n\": x.n, \"v\": x.v, \"t\": x.v})\n",
       "g(a, x => {\n  \"n\": x.n,\n  \"v\": x.v,\n  \"t\": x.v\n})\n"},
      {"two multi-line arguments", "k([1, 2, 3, 4, 5], [6, 7, 8, 9, 10])\n",
       "k(\n  [\n    1,\n    2,\n    3,\n    4,\n    5\n  ],\n  [\n    6,\n    7,\n    8,\n    9,\n    10\n  ]\n)\n"},
  });
}

}  // namespace
}  // namespace kiv::parse
