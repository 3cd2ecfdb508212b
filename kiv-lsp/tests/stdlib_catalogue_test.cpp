/*
 * Checks the embedded module catalogue itself: its paths are unique, each text opens with a header
 * naming its own path, and look-up accepts the exact spelling only.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kiv/lsp/stdlib.hpp"

namespace kiv::lsp {
namespace {

TEST(StdCatalogue, EveryTextNamesItsOwnPathOnItsFirstLine) {
  std::set<std::string_view> seen;
  for (auto path : STD_MODULES) {
    EXPECT_TRUE(seen.insert(path).second) << path;
    auto text = std_module_source(path);
    ASSERT_TRUE(text) << path;
    std::string first_line(text->substr(0, text->find('\n')));
    // rfind from position 0 is a prefix test: for std/io the line must begin with "// std/io", a
    // space, an em dash and a space.
    EXPECT_EQ(first_line.rfind("// " + std::string(path) + " \u2014 ", 0), 0u) << first_line;
  }
  for (auto prelude : {"std/iter", "std/array", "std/string", "std/object"})
    EXPECT_TRUE(seen.count(prelude)) << prelude;
}

TEST(StdCatalogue, LookUpIsExact) {
  for (auto miss : {"std/io.kiv", "Std/io", "std/io/", "std/", " std/io", "std/IO", "", "io", "std/nothing"})
    EXPECT_FALSE(std_module_source(miss)) << miss;
  EXPECT_TRUE(std_module_source("std/io"));
  EXPECT_EQ(STD_MODULES.front(), "std/io");
  EXPECT_EQ(STD_MODULES.back(), "std/event");
}

}  // namespace
}  // namespace kiv::lsp
