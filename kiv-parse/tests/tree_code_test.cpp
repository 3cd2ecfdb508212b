// The code that stands for a tree while the formatter reads its output back,
// and the parse that hands over one top-level statement at a time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../src/formatter/same_tree.hpp"
#include "../src/parser/parser.hpp"
#include "golden_runner.hpp"
#include "kiv/parse/parser.hpp"

namespace kiv::parse {
namespace {

namespace fs = std::filesystem;

bool same_tree_of(const std::string& a, const std::string& b) {
  ParseResult x = parse_text(a), y = parse_text(b);
  EXPECT_TRUE(x.diagnostics.empty()) << a;
  EXPECT_TRUE(y.diagnostics.empty()) << b;
  return fmt::TreeCode(x.program).matches(y.program);
}

// Pairs whose codes could run together if lengths, list ends or absent parts
// were not written.
TEST(TreeCode, TellsTreesApartWhereTheirTextsCouldRunTogether) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"val x = f(a, b)\n", "val x = f( a ,b )\n", true},
      {"val x = 1\nnull\nval y = 2\n", "val x = 1\nval y = 2\n", true},
      {"val f = (x) =>\n  null\n  x\n", "val f = (x) => x\n", true},
      {"val ab = c\n", "val a = bc\n", false},
      {"f(a, b)\n", "f(a)(b)\n", false},
      {"f(a)\n", "f(a,)\n", false},
      {"x.m()\n", "x.m\n", false},
      {"val x = [a, b]\n", "val x = [[a], b]\n", false},
      {"val x = [a, ...b]\n", "val x = [a, b]\n", false},
      {"val x = 1i32\n", "val x = 1\n", false},
      {"val x = 1\n", "val x = 1.0\n", false},
      {"val x = a - b\n", "val x = a + b\n", false},
      {"val x = \"a\"\n", "val x = \"a\"\nval y = 1\n", false},
      {"val x = 1\nval y = 2\n", "val x = 1\n", false},
      {"val x: Int64 = 1\n", "val x = 1\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_tree_of(c.a, c.b), c.same) << c.a << "vs\n" << c.b;
}

// A code of many chunks: a difference in its last statement, or a tree that
// stops short of it, is still found.
TEST(TreeCode, FindsADifferenceAtTheEndOfALargeTree) {
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "val v" + std::to_string(i) + " = f(a, [b, c], \"text\")\n";
  EXPECT_TRUE(same_tree_of(many + "val last = 1\n", many + "val last = 1\n"));
  EXPECT_FALSE(same_tree_of(many + "val last = 1\n", many + "val last = 2\n"));
  EXPECT_FALSE(same_tree_of(many + "val last = 1\n", many));
  EXPECT_FALSE(same_tree_of(many, many + "val last = 1\n"));
}

// Every parse input that parses cleanly, read one statement at a time against
// the code of its whole parse: the same statements in the same order.
TEST(TreeCode, OneStatementAtATimeFollowsTheWholeParse) {
  for (const fs::path& input : golden::inputs_in(fs::path(KIV_TEST_DATA_DIR) / "parse", ".kiv")) {
    const std::string text = golden::read_file(input);
    ParseResult whole = parse_text(text);
    if (!whole.diagnostics.empty()) continue;
    const fmt::TreeCode code(whole.program);
    Parser parser(lex::lex(text));
    parser.release_tokens_as_read();
    fmt::TreeCode::Follower follower(code);
    std::size_t seen = 0;
    const bool read = parser.parse_each_statement([&](const Stmt& s) {
      ++seen;
      return follower.statement(s);
    });
    EXPECT_TRUE(read && follower.at_end()) << input;
    EXPECT_GT(seen, 0u) << input;
  }
}

TEST(TreeCode, OneStatementAtATimeStopsAtTheFirstProblem) {
  const fmt::TreeCode code(parse_text("val a = 1\nval b = 2\n").program);
  Parser parser(lex::lex("val a = 1\nval = 2\nval b = 2\n"));
  fmt::TreeCode::Follower follower(code);
  std::size_t seen = 0;
  EXPECT_FALSE(parser.parse_each_statement([&](const Stmt& s) {
    ++seen;
    return follower.statement(s);
  }));
  EXPECT_EQ(seen, 1u);
  EXPECT_FALSE(parser.diagnostics.empty());
}

}  // namespace
}  // namespace kiv::parse
