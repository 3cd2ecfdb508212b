/*
 * Tests the type hints shown beside unannotated names. Fixtures carry "[[]]" markers that the
 * annotated source turns into ranges, and shown translates each hint's position into the number of
 * the marker it stands at, so expectations need no line or column. The tests cover which names get
 * a hint, whether a label can be typed back in as an annotation, and how positions and the
 * requested range are counted.
 */
#include <gtest/gtest.h>

#include "annotated_source.hpp"
#include "kiv/lsp/inlay_hints.hpp"

namespace kiv::lsp {
namespace {

// A hint as the editor sees it: which "[[]]" marker of the fixture it stands at, and its label.
struct Shown {
  std::size_t marker;
  std::string label;
  friend bool operator==(const Shown&, const Shown&) = default;
};
// Lets a failed comparison print a hint as, for example, "#0 : Int32".
std::ostream& operator<<(std::ostream& os, const Shown& s) { return os << "#" << s.marker << " " << s.label; }

// The end lies far below the last line of the fixtures, so the range cuts nothing off.
const Range kWhole{{0, 0}, {1000, 0}};
const Range kFromLine1{{1, 0}, {1000, 0}};

std::vector<Shown> shown(const testing::AnnotatedSource& source, const std::vector<InlayHint>& hints) {
  std::vector<Range> markers = source.ranges();
  std::vector<Shown> out;
  for (const InlayHint& h : hints) {
    EXPECT_EQ(h.kind, InlayHintKind::type);
    EXPECT_EQ(h.padding_left, false);
    EXPECT_EQ(h.padding_right, false);
    // A hint that stands at no marker keeps the number one past the last marker, which matches no
    // expected entry, so a stray hint fails the comparison instead of being dropped.
    std::size_t at = markers.size();
    for (std::size_t i = 0; i < markers.size(); ++i)
      if (markers[i].start == h.position) at = i;
    out.push_back({at, h.label});
  }
  return out;
}

// The first flag turns on hints for variable types, the second those for lambda parameters.
constexpr InlayHintSettings kBoth{true, true};

TEST(InlayHints, PositionsAndLabels) {
  struct Case {
    std::string what, fixture;
    // In the order the hints are returned, which is not source order: those on variables come
    // first, then those on parameters. In the method call case marker 2, the parameter x,
    // therefore comes after 3 and 4.
    std::vector<Shown> expected;
    InlayHintSettings settings = kBoth;
  };
  // Declares each[[]] (marker 0) so that method calls have a concrete callee.
  const std::string each = "val each[[]] = (xs: Int32[], f: (Int32) => Int32): Int32[] => xs\n";
  const std::string each_type = ": (Int32[], (Int32) => Int32) => Int32[]";
  std::vector<Case> cases = {
      {"an unannotated val gets one, an annotated one and a destructuring one none",
       "val total[[]] = 1 + 2\nval typed: Int32 = 5\nval { \"a\": a, \"b\": b } = { \"a\": 1, \"b\": 2 }\n",
       {{0, ": Int32"}}},
      {"an unannotated var", "var count[[]] = 0\n", {{0, ": Int32"}}},
      {"lambda parameters without a type, in a method call; typed and destructured ones get none",
       "val pairs: Int32 = 0\n" + each +
           "val a[[]] = [1].each((x[[]]) => x + 1)\nval b[[]] = [1].each((x: Int32) => x)\n"
           "val c[[]] = [1].each(([y]) => y)\n",
       {{0, each_type}, {1, ": Int32[]"}, {3, ": Int32[]"}, {4, ": Int32[]"}, {2, ": Int32"}}},
      {"a val in a lambda's block body comes after the enclosing val's hint",
       "val f[[]] = (n: Int32): Int32 =>\n  val m[[]] = n * 2\n  m\n",
       {{0, ": (Int32) => Int32"}, {1, ": Int32"}}},
      {"in an array literal's lambda the val gets none, its parameters do",
       "val fs: ((Int32) => Int32)[] = [(p[[]]) =>\n  val q = p + 1\n  q\n]\n",
       {{0, ": Int32"}}},
      {"lambdas inside ?? and index expressions give no parameter hints",
       "val g: ((Int32) => Int32) | Null = null\nval h = g ?? ((z) => z)\n"
       "val fs: ((Int32) => Int32)[] = [(z[[]]) => z]\nval k = [(z) => z][0]\n",
       {{0, ": Int32"}},
       {false, true}},
      {"parameter hints only when variable types are off",
       each + "val a = [1].each((x[[]]) => x)\n",
       {{1, ": Int32"}},
       {false, true}},
      {"nothing when both are off", each + "val a = [1].each((x) => x)\n", {}, {false, false}},
      {"inference variables shown as letters", "val id[[]] = (x[[]]) => x\n", {{0, ": (T) => T"}, {1, ": T"}}},
      {"a document with a type error shows none", "val a = 1\nval b: String = a\n", {}},
  };
  for (const auto& c : cases) {
    auto source = testing::annotated(c.fixture);
    Analysis analysis = analyze(source.text, std::nullopt);
    EXPECT_EQ(shown(source, inlay_hints(analysis, kWhole, c.settings)), c.expected) << c.what;
  }
}

// A type hint is what the user would write there: typed into the source, it checks
// and declares the same type.
TEST(InlayHints, LabelsReadBackAsTheirTypes) {
  // The labels need parentheses where the type would otherwise read differently: a union or a
  // function inside an array, and a function inside a union. A union as a function's result needs
  // none.
  struct Case {
    std::string fixture, label;
  };
  std::vector<Case> cases = {
      {"val maybe[[]] = [1, null]\n", ": (Int32 | Null)[]"},
      {"val fs[[]] = [(n: Int32) => \"a\"]\n", ": ((Int32) => String)[]"},
      {"val f[[]] = (n: Int32): String | Null => null\n", ": (Int32) => String | Null"},
      {"val pick[[]] = (flag: Boolean): ((Int32) => String) | Null => null\n",
       ": (Boolean) => ((Int32) => String) | Null"},
  };
  for (const auto& c : cases) {
    auto source = testing::annotated(c.fixture);
    Analysis analysis = analyze(source.text, std::nullopt);
    auto hints = inlay_hints(analysis, kWhole, kBoth);
    // Has to stop the test on a mismatch, because hints[0] is read below.
    ASSERT_EQ(shown(source, hints), std::vector<Shown>({{0, c.label}})) << c.fixture;
    LineIndex index(source.text);
    std::string written = source.text;
    // The hint's position counts UTF-16 units while insert needs a byte offset, so it goes through
    // the index.
    written.insert(index.byte_of(index.offset(hints[0].position)), c.label);
    Analysis again = analyze(written, std::nullopt);
    // The message is only built when the check fails, and then there is a first diagnostic to
    // read.
    EXPECT_TRUE(again.diagnostics.empty()) << written << again.diagnostics.front().message;
    // An annotated val gets no hint, so an empty list shows that the label was taken as the
    // annotation.
    EXPECT_TRUE(inlay_hints(again, kWhole, kBoth).empty()) << written;
  }
}

TEST(InlayHints, PositionsCountUtf16AndTheRangeIncludesItsEnds) {
  auto source = testing::annotated(
      "val each: (String[], (String) => String) => String[] = (xs, f) => xs\n"
      "val a[[]] = [\"😀\"].each((s[[]]) => s)\nval b[[]] = 2\n");
  Analysis analysis = analyze(source.text, std::nullopt);
  // After "val a = ["😀"].each((s": the emoji counts two units.
  Position s = source.ranges()[1].start;
  // The s is unit 21 and its marker stands just after it, at 22; counting code points would give
  // 21.
  EXPECT_EQ(s, (Position{1, 22}));
  std::vector<Shown> expected = {{0, ": String[]"}, {2, ": Int32"}, {1, ": String"}};
  EXPECT_EQ(shown(source, inlay_hints(analysis, kFromLine1, kBoth)), expected);
  // From the first hint to the parameter's: the val on the next line falls out.
  Range cut{source.ranges()[0].start, s};
  expected = {{0, ": String[]"}, {1, ": String"}};
  EXPECT_EQ(shown(source, inlay_hints(analysis, cut, kBoth)), expected);
  // The range now ends at 21, one unit before the parameter's hint, and loses it. The hint on a
  // stays although it stands exactly at the start, so both ends are inclusive.
  cut.end.character -= 1;
  expected = {{0, ": String[]"}};
  EXPECT_EQ(shown(source, inlay_hints(analysis, cut, kBoth)), expected);
}

}  // namespace
}  // namespace kiv::lsp
