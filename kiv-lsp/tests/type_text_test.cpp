/*
 * Checks the text form of types, first by rendering strings that hold checker variables, then by
 * collecting the types of a small module's declarations. The second test runs parse_text,
 * check_module and collect_declared_types in that order, each working on the result of the one
 * before.
 */
#include <gtest/gtest.h>

#include "kiv/check/module_check.hpp"
#include "kiv/lsp/type_text.hpp"
#include "kiv/lsp/front_end.hpp"

namespace kiv::lsp {
namespace {

TEST(RenderType, NamesVariablesInOrderOfAppearance) {
  struct Case {
    std::string in, out;
  };
  // Letters go by first appearance, not by number, so ?T9005 before ?T9001 gives T, then U. T to Z
  // covers seven variables, so the eighth and ninth become T1 and T2.
  std::vector<Case> cases = {
      {"(?T9001) => ?T9001", "(T) => T"},
      {"(?T9001, ?T9002) => ?T9001", "(T, U) => T"},
      {"?T9005 | ?T9001", "T | U"},
      {"?T1 ?T2 ?T3 ?T4 ?T5 ?T6 ?T7 ?T8 ?T9", "T U V W X Y Z T1 T2"},
      {"?T07 ?T7", "T U"},  // digit runs compare as text
      {"?T", "?T"},
      {"?Tx ? ?t1", "?Tx ? ?t1"},
      {"??T1", "?T"},
      {"\"?T3\"", "\"T\""},
      {"Map<String, \xC3\xA9>", "Map<String, \xC3\xA9>"},
      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(render_type(c.in), c.out) << c.in;
  EXPECT_EQ(render_type("?T9002"), "T");  // every call starts again at T
}

TEST(DeclaredTypes, ReachesBlocksThroughLambdasButNotArrays) {
  std::string text =
      "val x = 1\n"
      "val y = () =>\n"
      "  val z = \"s\"\n"
      "  z\n"
      "val fs = [() =>\n"
      "  val w = 2\n"
      "  w]\n";
  ParsedText parsed = parse_text(text);
  check::ModuleCheck result = check::check_module(parsed.program, {});
  ASSERT_TRUE(result.program.has_value());
  DeclaredTypes types;
  collect_declared_types(result.program->stmts, types);
  // For "x =" the find gives 4, so the key is {0, 3}.
  auto at = [&](std::string_view word) {
    uint32_t start = uint32_t(text.find(word)) - 4;  // the "val" keyword before the name
    return SpanKey{start, start + 3};
  };
  ASSERT_TRUE(types.contains(at("x =")));
  EXPECT_TRUE(types.contains(at("y =")));
  EXPECT_EQ(types[at("z =")], "String");
  EXPECT_FALSE(types.contains(at("w =")));
  EXPECT_EQ(types.size(), 4u);  // x, y, z, fs
}

}  // namespace
}  // namespace kiv::lsp
