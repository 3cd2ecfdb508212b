/*
 * Checks the spelling suggestions, by name list and by record field, and how hints and related
 * notes build up on a Diagnostic. A suggestion is the candidate with the fewest edits, up to a
 * given maximum, and the earliest one on a tie.
 */
#include "suggest.hpp"

#include <gtest/gtest.h>

#include "test_types.hpp"

namespace kiv::check {
namespace {

using namespace testing;

TEST(SuggestName, Thresholds) {
  struct Case {
    const char* name;
    std::vector<std::string> candidates;
    std::size_t max;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"lenght", {"length", "width"}, 2, "length"},
      {"ab", {"xy", "ba"}, 2, "xy"},         // both at 2: the first wins
      {"abc", {"abcdef"}, 2, std::nullopt},  // 3 > 2
      {"abc", {"abcdef"}, 3, "abcdef"},      // exactly the maximum
      {"x", {}, 2, std::nullopt},
      {"name", {"nam", "name"}, 2, "name"},  // an exact match is the closest
      {"Name", {"name"}, 1, "name"},         // case counts as an edit
      {"caf\xC3\xA9", {"cafe"}, 1, "cafe"},  // distances count characters
  };
  for (const Case& c : cases) EXPECT_EQ(suggest_name(c.name, c.candidates, c.max), c.want) << c.name;
}

TEST(SuggestField, FieldOrderBreaksTies) {
  RecordFields f = fields({{"a", Type::int32()}, {"b", Type::int32()}, {"c", Type::int32()}});
  // All three fields are one edit away, so the first is suggested.
  EXPECT_EQ(suggest_field("d", f, 3), "a");
  // Turning "zzzzz" into a one-letter name takes five edits, above the limit of 3.
  EXPECT_EQ(suggest_field("zzzzz", f, 3), std::nullopt);
}

TEST(DiagnosticBuilders, HintReplacesRelatedAppends) {
  Diagnostic d = Diagnostic::error("m", Span{}).with_hint("first").with_hint("second");
  EXPECT_EQ(d.hint, "second");
  // Each call adds a note after the earlier ones, unlike with_hint, where the last call wins.
  d = with_related(d, Span{0, 1, 2}, "one");
  d = with_related(d, Span{0, 3, 4}, "two");
  ASSERT_EQ(d.related.size(), 2u);
  EXPECT_EQ(d.related[1].text, "two");
  EXPECT_EQ(d.related[0].span, (Span{0, 1, 2}));
}

}  // namespace
}  // namespace kiv::check
