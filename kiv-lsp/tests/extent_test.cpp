/*
 * Checks the extents of expressions and statements against fixtures whose expected span is marked
 * with `[[` and `]]`. testing::annotated strips the markers and returns the clean text with the
 * spans, the text is parsed, and the computed extent must equal the first marked span. The last
 * test checks that helper itself, since the others rest on its offsets.
 */
#include <gtest/gtest.h>

#include "annotated_source.hpp"
#include "kiv/lsp/front_end.hpp"

namespace kiv::lsp {
namespace {

// The value of the fixture's first statement, a `val`.
const parse::Expr& first_value(const ParsedText& parsed) {
  auto* val = parsed.program.stmts[0].as<parse::Stmt::Val>();
  EXPECT_TRUE(val && val->value);
  return *val->value;
}

std::string repeated(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ExpressionExtent, CoversTheWholeExpressionWithItsBrackets) {
  // Brackets around an operand belong to the extent: `(a + b) * c` starts at the bracket,
  // character 8, not at `a`. Those around the whole value do not, so `((a + b))` gives 10 to 15.
  std::vector<std::string> fixtures = {
      "val x = [[(a + b) * c]]\n",
      "val x = [[a * (b + c)]]\n",
      "val x = [[f(a, [1, 2])]]\n",
      "val x = [[{ k: (1), j: [2] }]]\n",
      "val x = (([[a + b]])) // brackets around the whole are not its own\n",
      "val x = [[(a) =>\n  val y = (a)\n  y]]\nval z = 1\n",
      // The brackets to take in lie more than a hundred tokens away, the depths being
      // kept per block of tokens.
      "val x = [[" + repeated("(", 150) + "a + b" + repeated(")", 150) + " * c]]\n",
      "val x = [[a * " + repeated("(", 150) + "b + c" + repeated(")", 150) + "]]\n",
      "val x = [[f(" + repeated("g(1), ", 100) + "[1, 2])]]\n",
  };
  for (const auto& fixture : fixtures) {
    auto source = testing::annotated(fixture);
    ParsedText parsed = parse_text(source.text);
    ASSERT_FALSE(parsed.program.stmts.empty()) << fixture;
    EXPECT_EQ(expression_extent(parsed, first_value(parsed)), source.spans.at(0)) << fixture;
  }
}

TEST(StatementExtent, NestedStatementsEndWithTheirOwnLayout) {
  // The value spans two lines, so the extent must reach the closing bracket on the second one and
  // stop before `y`.
  auto source = testing::annotated("val f = (a) =>\n  [[val y = (a +\n    1)]]\n  y\n");
  ParsedText parsed = parse_text(source.text);
  auto* lambda = first_value(parsed).as<parse::Expr::Lambda>();
  ASSERT_TRUE(lambda);
  auto* block = lambda->body->as<parse::Expr::Block>();
  ASSERT_TRUE(block && !block->stmts.empty());
  EXPECT_EQ(statement_extent(parsed, block->stmts[0]), source.spans.at(0));
}

TEST(AnnotatedSource, MarkersCountCharactersNotBytes) {
  // `\xC3\xA9` is one character in two bytes, so `x` is at character 8 though at byte 9. The
  // markers take no room either: the cursor falls at 9, between `x` and `y`, and `z` is at 11,
  // after the newline.
  auto source = testing::annotated("val \xC3\xA9 = [[x^y]]\n[[z]]");
  EXPECT_EQ(source.text, "val \xC3\xA9 = xy\nz");
  EXPECT_EQ(source.cursor, 9u);
  EXPECT_EQ(source.spans, (std::vector<Span>{{0, 8, 10}, {0, 11, 12}}));
  EXPECT_EQ(source.cursor_position(), (Position{0, 9}));
  EXPECT_EQ(source.ranges().at(1), (Range{{1, 0}, {1, 1}}));
}

}  // namespace
}  // namespace kiv::lsp
