// Golden pairs: each tests/data/format/*.kiv has the expected formatted text in
// a .expected file beside it. KIV_UPDATE_GOLDEN=1 rewrites them on purpose.
// Every Kiv text of the project that parses must also format idempotently, to
// a text with the same tree and the same comments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kiv/parse/formatter.hpp"
#include "formatter_check.hpp"

namespace kiv::parse {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<fs::path> inputs_in(const std::string& dir) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(fs::path(KIV_TEST_DATA_DIR) / dir))
    if (entry.path().extension() == ".kiv") out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FormatGolden, EveryInputMatchesItsExpectation) {
  bool update = std::getenv("KIV_UPDATE_GOLDEN") != nullptr;
  auto inputs = inputs_in("format");
  ASSERT_FALSE(inputs.empty());
  for (const fs::path& input : inputs) {
    fs::path expected_path = input;
    expected_path.replace_extension(".expected");
    FormatResult r = format_source(read_file(input));
    ASSERT_TRUE(r.ok) << input << ": " << r.diagnostics.front().message;
    if (update) {
      std::ofstream(expected_path, std::ios::binary) << r.text;
      continue;
    }
    ASSERT_TRUE(fs::exists(expected_path)) << expected_path << " missing; run with KIV_UPDATE_GOLDEN=1";
    EXPECT_EQ(r.text, read_file(expected_path)) << "golden mismatch for " << input;
  }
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
