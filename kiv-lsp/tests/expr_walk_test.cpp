/*
 * Fixes the order in which walk_expr visits expressions and holds parse::for_each_part_extent to
 * the same order. The first test spells out the visits as source text, a parent before its
 * children. The second uses the walk itself as the reference, matching the order numbers and
 * extents reported children first against it.
 */
#include <gtest/gtest.h>

#include <map>

#include "kiv/lsp/features/expr_walk.hpp"
#include "kiv/lsp/front_end.hpp"

namespace kiv::lsp {
namespace {

// The source text of every expression the walk visits below the first statement's, in order.
std::vector<std::string> visited(const std::string& text) {
  ParsedText parsed = parse_text(text);
  EXPECT_TRUE(parsed.diagnostics.empty()) << text;
  std::vector<std::string> out;
  auto record = [&](const parse::Expr& e) {
    // A span is the expression's anchor, not its whole extent: `+` for a sum, `(` for a call. The
    // spans can index the string directly because these texts are ASCII, where characters and
    // bytes agree.
    Span s = e.span();
    out.push_back(text.substr(s.start, s.end - s.start));
  };
  const parse::Expr* top = stmt_expr(parsed.program.stmts.front());
  // Walking starts at the children, so the first statement's own value, such as the lambda in `val
  // f = ...`, is missing from the expected lists.
  if (top) for_each_child_expr(*top, [&](const parse::Expr& child) { walk_expr(record, child); });
  return out;
}

TEST(ExprWalk, ChildrenInOrder) {
  struct Case {
    std::string what, text;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases = {
      {"parameter defaults are not visited", "val f = (a: Int32 = d) => a + 1\n", {"+", "a", "1"}},
      {"arm guards are not visited", "val r = match x\n  is Int32 when g => y\n  else => z\n", {"x", "y", "z"}},
      {"a block (its anchor is empty): statement values in order, then its result",
       "val f = () =>\n  val a = x\n  g(y)\n  v\n",
       {"", "x", "(", "g", "y", "v"}},
      {"object keys, values and spreads", "val o = { \"a\": f(x), ...rest }\n", {"\"a\"", "(", "f", "x", "rest"}},
      {"interpolations, not the text between", "val s = \"p ${a} q ${b} r\"\n", {"a", "b"}},
      {"tuple elements", "val t = (a, b)\n", {"a", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(visited(c.text), c.expected) << c.what;
}

// The extents a walk gets children first, with no extent kept per expression:
// the walk's expressions each once, numbered in the walk's own order, each
// after its children, each with the extent the kept extents give.
TEST(ExprWalk, PartExtentsComeChildrenFirstInTheWalksOrder) {
  const std::string texts[] = {
      "val f = (a: Int32 = d + e) => a + 1\n",
      "val r = match x\n  is { \"k\": 1 } => y\n  is Int32 when g(h) => [z]\n  else => { \"k\": w }\n",
      "val f = () =>\n  val a = x\n  g(y)\n  v\n",
      "val s = \"p ${a} q ${f(b)(c)} r\" + (t, u).v()\n",
  };
  for (const std::string& text : texts) {
    ParsedText parsed = parse_text(text);
    ASSERT_TRUE(parsed.diagnostics.empty()) << text;
    const parse::Expr& top = *stmt_expr(parsed.program.stmts.front());
    std::vector<const parse::Expr*> walked;
    auto record = [&](const parse::Expr& e) { walked.push_back(&e); };
    walk_expr(record, top);

    // One empty slot per walked expression: a number given twice meets a filled slot, and one
    // never given leaves a null that the final comparison catches.
    std::vector<const parse::Expr*> by_order(walked.size(), nullptr);
    std::map<const parse::Expr*, std::size_t> reported_at;
    parse::Extents kept;
    parse::for_each_part_extent(top, [&](const parse::Expr& e, Span extent, uint32_t order) {
      // A failed assertion leaves only this callback, before the write below could go out of
      // bounds; the reporting goes on.
      ASSERT_LT(order, by_order.size()) << text;
      EXPECT_EQ(by_order[order], nullptr) << text;
      by_order[order] = &e;
      EXPECT_EQ(extent, kept.of(e)) << text;
      // The expression is entered only after this check, so each child must have come in an
      // earlier call. The top one has order 0 yet is reported last.
      for_each_child_expr(e, [&](const parse::Expr& child) { EXPECT_TRUE(reported_at.contains(&child)) << text; });
      reported_at.emplace(&e, reported_at.size());
    });
    EXPECT_EQ(by_order, walked) << text;
  }
}

}  // namespace
}  // namespace kiv::lsp
