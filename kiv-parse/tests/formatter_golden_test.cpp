// Golden pairs: each tests/data/format/*.kiv has the expected formatted text in
// a .expected file beside it. KIV_UPDATE_GOLDEN=1 rewrites them on purpose.
// Every Kiv text of the project that parses must also format idempotently, to
// a text with the same tree and the same comments.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "golden_runner.hpp"
#include "kiv/parse/formatter.hpp"
#include "formatter_check.hpp"

namespace kiv::parse {
namespace {

namespace fs = std::filesystem;

using golden::read_file;

std::vector<fs::path> inputs_in(const std::string& dir) {
  return golden::inputs_in(fs::path(KIV_TEST_DATA_DIR) / dir, ".kiv");
}

std::string formatted(const std::string& text) {
  FormatResult r = format_source(text);
  [&] { ASSERT_TRUE(r.ok) << r.diagnostics.front().message; }();
  return r.text;
}

TEST(FormatGolden, EveryInputMatchesItsExpectation) {
  golden::expect_goldens({fs::path(KIV_TEST_DATA_DIR) / "format", ".kiv", ".expected"}, formatted);
}

// A module as large as these copies is printed partly on worker threads; it
// must print as each copy does alone. The statement closing each copy takes
// the comments at the copy's end, as it does when the copy stands alone.
TEST(FormatGolden, ALargeModulePrintsAsItsCopiesDoAlone) {
  for (const fs::path& input : inputs_in("format")) {
    std::string copy = read_file(input);
    while (!copy.empty() && copy.back() == '\n') copy.pop_back();
    copy += "\n\nval end_of_copy = 0\n";
    FormatResult alone = format_source(copy);
    ASSERT_TRUE(alone.ok) << input;
    std::string large = copy, expected = alone.text;
    while (large.size() < (std::size_t{96} << 10)) {
      large += "\n" + copy;
      expected += "\n" + alone.text;
    }
    FormatResult r = format_source(large);
    ASSERT_TRUE(r.ok) << input;
    EXPECT_TRUE(r.text == expected) << "the copies of " << input << " print differently together";
  }
}

// Far more statements than the workers print ahead of the pass at a time, so
// that their window moves on many times and its room is used again: each
// group of statements prints as it does alone.
TEST(FormatGolden, StatementsFarBeyondTheWindowAheadPrintAsAlone) {
  std::string large, expected;
  for (int i = 0; i < 6000; ++i) {
    const std::string n = std::to_string(i);
    std::string unit =
        "val v" + n + " = f( x" + n + " , [1,2] )\n// note " + n + "\nvar w" + n + " = g(v" + n + ")  // after\n";
    if (i % 7 == 0) unit += "val h" + n + " = (y) =>\n  val z = y * " + n + "\n  z\n";
    if (!large.empty()) large += "\n", expected += "\n";
    large += unit;
    expected += formatted(unit);
  }
  FormatResult r = format_source(large);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.text == expected);
}

// Every Kiv text of the project: test inputs, examples, the standard library's
// sources, the fuzz corpus and the inputs fuzzing found.
std::vector<fs::path> every_kiv_input() {
  std::vector<fs::path> out;
  fs::path root(KIV_SOURCE_DIR);
  for (const char* dir : {"kiv-parse/tests/data", "kiv-lex/tests/data", "examples", "kiv-lsp/stdlib", "fuzz"})
    for (const auto& entry : fs::recursive_directory_iterator(root / dir))
      if (entry.is_regular_file() && entry.path().extension() == ".kiv") out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FormatProperties, EveryProjectInputKeepsItsMeaning) {
  auto inputs = every_kiv_input();
  ASSERT_FALSE(inputs.empty());
  for (const fs::path& input : inputs) testing::expect_meaning_kept(read_file(input), input.string());
}

}  // namespace
}  // namespace kiv::parse
