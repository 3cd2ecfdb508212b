/*
 * Checks the chain of ever wider ranges that a selection grows through from a cursor. A fixture
 * marks the expected ranges around `^`; `expected_chain` orders them and adds the whole document,
 * while `flatten` turns the linked result into a list that can be compared with it. The second
 * test states its ranges by hand, to cover several positions in one request and positions past the
 * end.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "annotated_source.hpp"
#include "kiv/lsp/selection_ranges.hpp"

namespace kiv::lsp {
namespace {

std::vector<Range> flatten(const SelectionRange& chain) {
  std::vector<Range> out;
  // Follows the parent links from the innermost range outwards, so the order of the list is itself
  // under test.
  for (const SelectionRange* r = &chain; r; r = r->parent.get()) out.push_back(r->range);
  return out;
}

// The marked ranges, narrowest first and each once, then the whole document.
std::vector<Range> expected_chain(const testing::AnnotatedSource& source) {
  std::vector<Span> spans = source.spans;
  // Ordering by width alone is enough because the marked ranges are nested: two of equal width are
  // the same range, end up next to each other and are merged below.
  std::stable_sort(spans.begin(), spans.end(), [](Span a, Span b) { return a.end - a.start < b.end - b.start; });
  LineIndex index(source.text);
  std::vector<Range> out;
  for (Span s : spans)
    if (out.empty() || out.back() != index.range(s)) out.push_back(index.range(s));
  // Added without the duplicate check: each fixture ends in a line feed outside its marks, so the
  // document is wider than any marked range.
  out.push_back({{0, 0}, index.end()});
  return out;
}

TEST(SelectionRanges, ChainsGrowOutwardsFromTheCursor) {
  std::vector<std::pair<std::string, std::string>> cases = {
      {"word, binary, call, statement; the line lies within the statement",
       "val a = 1\n[[val y = [[f([[[[^x]] + 1]])]]]]\nval b = 2\n"},
      {"the line when it is wider than the statement", "val a = 1\n[[[[val y = [[g([[x^]])]]]] // note]]\n"},
      {"a cursor just after an expression is inside it", "[[val y = [[f([[a]]^)]]]]\n"},
      {"no statement: brackets inside then with the brackets, innermost first",
       "type T = 1\n[[// [[([[a {b} [[{[[k^]]}]] c]])]]]]\n"},
      {"invalid bytes before the brackets count as the lexer counts them",
       "type T = 1\n[[// \x80\xC3\xA9\xA9 [[([[a^]])]]]]\n"},
      {"an expression spanning its statement appears once", "[[f(^)]]\n"},
      {"an exported statement runs from `val`: its first line, which starts before it, is left out",
       "export [[[[v^al]] f = (x: Int32) =>\n  x + 1]]\nval g = 2\n"},
      {"emoji before the cursor count two UTF-16 units", "[[val s = [[g(\"\xF0\x9F\x98\x80\", [[^x]])]]]]\n"},
  };
  for (const auto& [what, fixture] : cases) {
    auto source = testing::annotated(fixture);
    Analysis analysis = analyze(source.text, std::nullopt);
    EXPECT_EQ(flatten(selection_chain(analysis, *source.cursor)), expected_chain(source)) << what;
  }
}

TEST(SelectionRanges, OnePerPositionAndClampedEnds) {
  Analysis analysis = analyze("val a = f(x)\nval b = y\n", std::nullopt);
  auto chains = selection_ranges(analysis, {{1, 8}, {0, 10}, {9, 0}});
  ASSERT_EQ(chains.size(), 3u);
  EXPECT_EQ(chains[0].range, (Range{{1, 8}, {1, 9}}));    // y
  EXPECT_EQ(chains[1].range, (Range{{0, 10}, {0, 11}}));  // x
  // Past the end: the cursor sits after the last line feed, an empty line of its own.
  EXPECT_EQ(flatten(chains[2]), (std::vector<Range>{{{2, 0}, {2, 0}}, {{0, 0}, {2, 0}}}));

  // Offset 5 is clamped to 0. The empty line and the document are then the same range, so the
  // chain has one entry, not the two seen above.
  Analysis empty = analyze("", std::nullopt);
  EXPECT_EQ(flatten(selection_chain(empty, 5)), (std::vector<Range>{{{0, 0}, {0, 0}}}));
}

}  // namespace
}  // namespace kiv::lsp
