/*
 * Checks which line ranges an analysed document offers for folding. Each case goes through
 * folds_of, which analyses the text and reduces the ranges to plain Fold values, and the resulting
 * list is compared whole, so order, count and kind all matter. Lines count from zero, and a fold's
 * end line belongs to it.
 */
#include <gtest/gtest.h>

#include "kiv/lsp/folding_ranges.hpp"

namespace kiv::lsp {
namespace {

struct Fold {
  uint32_t start, end;
  std::string kind;
  friend bool operator==(const Fold&, const Fold&) = default;
};

std::vector<Fold> folds_of(const std::string& text) {
  std::vector<Fold> out;
  for (const FoldingRange& r : folding_ranges(analyze(text, std::nullopt))) {
    // A range must cover whole lines: one that carries a character offset fails here, before Fold
    // drops that detail. A missing kind becomes an empty string, which no case expects.
    EXPECT_FALSE(r.start_character || r.end_character) << text;
    out.push_back({r.start_line, r.end_line, r.kind.value_or("")});
  }
  return out;
}

TEST(FoldingRanges, ImportRunsExpressionsAndBrackets) {
  struct Case {
    std::string what, text;
    std::vector<Fold> expected;
  };
  std::vector<Case> cases = {
      {"three imports fold as one run",
       "import { a } from \"./a\"\nimport { b } from \"./b\"\nimport { c } from \"./c\"\nval x = 1\n",
       {{0, 2, "imports"}}},
      {"a single import, and imports split by a val, give no run",
       "import { a } from \"./a\"\nval x = 1\nimport { b } from \"./b\"\n",
       {}},
      {"a run ends at the start of its last import",
       "val x = 1\nimport { a } from \"./a\"\nimport { b } from \"./b\"\nimport {\n  c,\n  d\n} from \"./c\"\n",
       {{1, 3, "imports"}}},
      {"a nested call on the same lines adds nothing; a lambda inside on other lines does",
       "val x = 1\nval y = f(g(\n    (a) =>\n      a\n    ,\n  1))\n",
       {{1, 5, "region"}, {2, 3, "region"}}},
      {"a multi-line binary does not fold, a multi-line call inside it does",
       "val x = 1 +\n  f(\n    2)\n",
       {{1, 2, "region"}}},
      {"only imports and types: brackets fold, those in strings do not",
       "import { a } from \"./a\"\nimport { b } from \"./b\"\ntype T = {\n  s: \"(\\\"\",\n  n: Int32\n}\n",
       {{0, 1, "imports"}, {2, 5, "region"}}},
      {"invalid bytes before a bracket count as the lexer counts them",
       "type T = \"\x80\x80\xC3\xA9\xA9\xF0\x80\" | {\n  n: Int32\n}\n",
       {{0, 2, "region"}}},
      {"brackets fold in the order of their closers",
       "type T = {\n  a: {\n    b: Int32\n  }\n}\n",
       {{1, 3, "region"}, {0, 4, "region"}}},
      {"an empty document", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(folds_of(c.text), c.expected) << c.what;
}

}  // namespace
}  // namespace kiv::lsp
