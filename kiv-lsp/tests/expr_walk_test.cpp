#include <gtest/gtest.h>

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
    Span s = e.span();
    out.push_back(text.substr(s.start, s.end - s.start));
  };
  const parse::Expr* top = stmt_expr(parsed.program.stmts.front());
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

}  // namespace
}  // namespace kiv::lsp
