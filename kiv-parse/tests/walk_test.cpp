/*
 * Parses short sources and checks two things about the tree: which children for_each_child hands
 * to a visitor and in what order, and which stretch of source an expression covers. Both are
 * compared as text cut from the source by span, so an expected value reads like the code it came
 * from. The extent tests go through full_extent for single expressions and through a shared
 * Extents object for a long chain.
 */
#include "kiv/parse/walk.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/parse/extent.hpp"
#include "kiv/parse/parser.hpp"

namespace kiv::parse {
namespace {

// The source must have a first statement with a value, as neither is checked. The reference points
// into the parse result, which must outlive it.
const Expr& first_value(const ParseResult& r) { return *stmt_value(r.program.stmts[0]); }

// Spans are half open: end is one past the last character, so the length is end - start.
std::string text_of(const std::string& source, Span span) { return source.substr(span.start, span.end - span.start); }

// The children of `expr`, each as the text of its extent, marked with what it
// is to its parent.
std::vector<std::string> children_of(const std::string& source, const Expr& expr) {
  std::vector<std::string> out;
  // The visitor, with one overload per kind of child. It holds a reference to the output, so even
  // a copy of it would append to the same vector.
  struct Record {
    const std::string& source;
    std::vector<std::string>& out;
    void operator()(const Expr& e, ChildRole role) const {
      const char* mark = role == ChildRole::Guard ? "guard " : role == ChildRole::Default ? "default " : "";
      out.push_back(mark + text_of(source, full_extent(e)));
    }
    // A statement's own span can be just its keyword: "val a = 1" is recorded as "stmt val".
    void operator()(const Stmt& s) const { out.push_back("stmt " + text_of(source, s.span())); }
    void operator()(const Pattern& p) const { out.push_back("pattern " + text_of(source, p.span())); }
  };
  for_each_child(expr, Record{source, out});
  return out;
}

// The temporary parse result lives until the full return expression is done, and the result holds
// copied strings, so nothing dangles.
std::vector<std::string> children_of(const std::string& source) {
  return children_of(source, first_value(parse_text(source)));
}

using Texts = std::vector<std::string>;

// Names that are not expressions are no children: "o.m(a, b)" gives o, a and b, and "n = 1" gives
// only 1. A default follows its pattern, and a guard comes between its pattern and the arm's body.
TEST(TreeWalk, VisitsEveryChildInSourceOrder) {
  struct Case {
    const char* source;
    Texts children;
  } cases[] = {
      {"f(a, b + c)", {"f", "a", "b + c"}},
      {"o.m(a).n", {"o.m(a)"}},
      {"o.m(a, b)", {"o", "a", "b"}},
      {"a[i] = v", {"a", "i", "v"}},
      {"x ?? y", {"x", "y"}},
      {"!x", {"x"}},
      {"\"a${x}b${y}\"", {"x", "y"}},
      {"{ \"k\": v, ...rest }", {"\"k\"", "v", "rest"}},
      {"[a, ...b]", {"a", "b"}},
      {"if c then t else e", {"c", "t", "e"}},
      {"x is Int32", {"x", "pattern Int32"}},
      {"(p, q = d) => p", {"pattern p", "pattern q", "default d", "p"}},
      {"match x\n  is Int32 when g => 1\n  else => 2", {"x", "pattern Int32", "guard g", "1", "2"}},
      {"n = 1", {"1"}},
      {"k", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(children_of(c.source), c.children) << c.source;
}

TEST(TreeWalk, BlockStatementsComeBeforeTheResult) {
  std::string source = "val f = () =>\n  val a = 1\n  a\n";
  ParseResult r = parse_text(source);
  const Expr& lambda = first_value(r);
  const Expr* body = lambda.as<Expr::Lambda>()->body;
  ASSERT_TRUE(body->is<Expr::Block>());
  EXPECT_EQ(children_of(source, *body), (Texts{"stmt val", "a"}));
}

// An extent runs from the leftmost node to the rightmost. In "(a + b) * c" it starts at a, leaving
// out the opening bracket, but runs to c and so takes in the closing one.
TEST(TreeExtent, CoversEveryNodeBelowButNotTheBracketsAround) {
  struct Case {
    const char* source;
    const char* extent;
  } cases[] = {
      {"a + b * c", "a + b * c"},
      {"!a && b", "!a && b"},
      {"f(x) is Int32", "f(x) is Int32"},
      {"f(a)(b).c[d]", "f(a)(b).c[d]"},
      {"(a + b)", "a + b"},
      {"(a + b) * c", "a + b) * c"},
      {"x ?? f(y)", "x ?? f(y)"},
      {"a[i] = v + 1", "a[i] = v + 1"},
  };
  for (const Case& c : cases) {
    std::string source = c.source;
    ParseResult r = parse_text(source);
    EXPECT_EQ(text_of(source, full_extent(first_value(r))), c.extent) << c.source;
  }
}

// A chain is as deep as it is long: its extents come without recursion, and
// asking for every link's costs the chain once.
TEST(TreeExtent, LongChainsNeedNoRecursion) {
  std::string source = "f";
  for (int i = 0; i < 100000; ++i) source += "(1)";
  source += " + 1";
  ParseResult r = parse_text(source);
  // One object serves all the queries, which is what lets later links reuse earlier work. Walking
  // afresh from each of 100000 links would take about 5 billion steps.
  Extents extents;
  const Expr* link = &first_value(r);
  EXPECT_EQ(extents.of(*link), (Span{0, 0, uint32_t(source.size())}));
  link = link->as<Expr::Binary>()->left;
  // Drops the four characters of " + 1". The source has 1 + 300000 + 4 = 300005 characters, so the
  // outermost call ends at 300001.
  uint32_t end = uint32_t(source.size()) - 4;
  while (auto* call = link->as<Expr::Call>()) {
    // ASSERT stops at the first wrong link instead of reporting up to 100000 of them.
    ASSERT_EQ(extents.of(*link), (Span{0, 0, end}));
    end -= 3;
    link = call->callee;
  }
  // After 100000 steps of 3, only "f" is left. This also fails if the loop ended before the whole
  // chain was walked.
  EXPECT_EQ(end, 1u);
}

}  // namespace
}  // namespace kiv::parse
