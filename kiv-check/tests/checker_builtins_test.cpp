/*
 * Guards the table of built-in functions, whose order and ids must stay stable, and the filling of
 * message patterns. The first two tests register the built-ins in a fresh Checker and compare the
 * outcome with a listing on disk and with fixed counts; the last needs no Checker.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "check.hpp"

namespace kiv::check {
namespace {

// A path that cannot be opened gives an empty string, so a missing listing shows up as a failed
// comparison.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// builtins.txt lists "name: signature" in registration order.
TEST(CheckerBuiltins, EverySignaturePrintsAsListedInRegistrationOrder) {
  Checker checker;
  register_builtins(checker);
  std::string printed;
  // The outermost scope is walked in its own order, so a signature that merely moved fails as
  // well.
  for (const auto& [name, binding] : checker.env.scopes.front()) printed += name + ": " + binding.ty.str() + "\n";
  EXPECT_EQ(printed, read_file(std::string(KIV_TEST_DATA_DIR) + "/check/builtins.txt"));
}

TEST(CheckerBuiltins, RegistrationLeavesCountersAndIntrinsicIds) {
  Checker checker;
  register_builtins(checker);
  // These numbers change with each built-in added. Ids run from 0, so 78 entries end at 77, and
  // the first and last names catch a shift at either end.
  EXPECT_EQ(checker.env.next_type_var, 2u);
  EXPECT_EQ(checker.env.next_binding_id, 78u);
  ASSERT_EQ(checker.intrinsics.size(), 78u);
  EXPECT_EQ(checker.intrinsics.at(0), "kiv_print");
  EXPECT_EQ(checker.intrinsics.at(77), "kiv_array_allocate_filled");
}

TEST(CheckerMessages, FillsPlainAndNumberedHolesAndKeepsOtherBraces) {
  struct Case {
    const char* pattern;
    std::vector<std::string> args;
    const char* want;
  };
  // An empty pair of braces is a hole even inside quoted code, while braces around other text stay
  // as written. Holes without an argument remain visible: three holes and one argument leave two
  // `{}`.
  const Case cases[] = {
      {"`{}` and {}", {"a", "b"}, "`a` and b"},
      {"{1} before {0}", {"x", "y"}, "y before x"},
      {"capture `val snap = {}; async(() => snap)`", {"v"}, "capture `val snap = v; async(() => snap)`"},
      {"{ \"type\": String } {name}", {"q"}, "{ \"type\": String } {name}"},
      {"{} {} {}", {"only"}, "only {} {}"},
  };
  for (const Case& c : cases) EXPECT_EQ(fill_message(c.pattern, c.args), c.want) << c.pattern;
}

}  // namespace
}  // namespace kiv::check
