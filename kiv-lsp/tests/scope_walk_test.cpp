/*
 * Checks which bindings are visible at a cursor, and how written types are found and turned back
 * into text. Fixtures carry their own marks, `^` for the cursor and `[[ ]]` for spans, which are
 * taken out before parsing, so offsets count the bare text. `visible` parses a fixture, walks its
 * top-level statements into one list and renders each binding as a string, so a case can compare
 * names, types, offsets and order at once.
 */
#include <gtest/gtest.h>

#include "annotated_source.hpp"
#include "kiv/lsp/features/completion/scope_walk.hpp"
#include "kiv/lsp/front_end.hpp"

namespace kiv::lsp {
namespace {

// "name: type @start fn" per binding visible at the cursor.
std::vector<std::string> visible(const std::string& fixture) {
  auto src = testing::annotated(fixture);
  ParsedText parsed = parse_text(src.text);
  // A fixture that does not parse is reported with its text, so a typo in a case is not mistaken
  // for a fault in the walk.
  EXPECT_TRUE(parsed.diagnostics.empty()) << src.text;
  // The callback holds `parsed` by reference, so it must not be used after that object is gone.
  ExprExtent extent = [&](const parse::Expr& e) { return expression_extent(parsed, e); };
  std::vector<ScopeBinding> bindings;
  // Each statement gets the same cursor and appends to one vector, so bindings keep statement
  // order: in the first case `g @66`, declared after the cursor, still comes last.
  for (const auto& stmt : parsed.program.stmts) bindings_in_stmt(stmt, *src.cursor, extent, bindings);
  std::vector<std::string> out;
  for (const auto& b : bindings) {
    std::string s = b.name;
    if (b.type_text) s += ": " + *b.type_text;
    if (b.name_span) s += " @" + std::to_string(b.name_span->start);
    if (b.is_function) s += " fn";
    out.push_back(s);
  }
  return out;
}

TEST(ScopeWalk, BindingsVisibleAtTheCursor) {
  struct Case {
    std::string what, fixture;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases = {
      {"a block's vals after the cursor count; another block's do not",
       "val f = (a: Int32) =>\n  val b = 1\n  ^b\n  val later = 2\n  later\nval g = () =>\n  val hidden = 3\n  "
       "hidden\n",
       {"f @4 fn", "a: Int32 @9", "b @28", "later @44", "g @66 fn"}},
      {"the cursor at the end of a block's last expression is still inside it",
       "val f = () =>\n  val b = 1\n  b + b^\n",
       {"f @4 fn", "b @20"}},
      {"record and array patterns: the rest names have no type or span",
       "val { \"k\": key, ...others } = o\nval [first, ...tail] = xs\n^",
       {"key @11", "others", "first @37", "tail"}},
      {"a var with its annotation", "var n: Map<String, Int32> = m\n^", {"n: Map<String, Int32> @4"}},
      {"a match arm's pattern names only inside its body",
       "val r = match v\n  is { \"a\": x } => x + ^1\n  is { \"b\": y } => y\n",
       {"r @4", "x @28"}},
  };
  for (const auto& c : cases) EXPECT_EQ(visible(c.fixture), c.expected) << c.what;
}

TEST(ScopeWalk, TypeReferenceSpansAndAnnotationTexts) {
  auto src = testing::annotated(
      "type Alias<T> = { \"v\": [[T]] }\n"
      "val f = (x: [[Map]]<[[String]], [[Int32]]>): [[Boolean]] => true\n"
      "val g: ([[Int32]], [[String]]) => [[Null]] = h\n");
  ParsedText parsed = parse_text(src.text);
  std::vector<Span> spans;
  type_reference_spans(parsed.program.stmts, spans);
  // The declared name itself is no reference; the spans come in walk order.
  EXPECT_EQ(spans, src.spans);

  auto annotation = [&](std::string_view text) {
    ParsedText p = parse_text("val x: " + std::string(text) + " = y\n");
    return render_type_expr(*p.program.stmts.front().as<parse::Stmt::Val>()->ty);
  };
  EXPECT_EQ(annotation("Map<String, Int32>"), "Map<String, Int32>");
  EXPECT_EQ(annotation("{ \"a\": Int32 }"), "{ \u2026 }");
  EXPECT_EQ(annotation("(Int32, String) => Boolean"), "(Int32, String) => Boolean");
  EXPECT_EQ(annotation("Int32[] | \"on\" | 7"), "Int32[] | \"on\" | 7");
  // The parentheses the text needs to read back as the written type.
  EXPECT_EQ(annotation("(Int32 | Null)[]"), "(Int32 | Null)[]");
  // Without the outer parentheses this would read as a function returning `String[]`. Likewise the
  // next two differ only in grouping: a union with a function member, then a function whose result
  // is the union.
  EXPECT_EQ(annotation("((Int32) => String)[]"), "((Int32) => String)[]");
  EXPECT_EQ(annotation("((Int32) => String) | Null"), "((Int32) => String) | Null");
  EXPECT_EQ(annotation("(Int32) => String | Null"), "(Int32) => String | Null");
  EXPECT_EQ(annotation("(A | B) & C"), "(A | B) & C");
  EXPECT_EQ(annotation("keyof (A & B)"), "keyof (A & B)");
}

}  // namespace
}  // namespace kiv::lsp
