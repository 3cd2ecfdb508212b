// Golden files: each tests/data/parse/*.kiv has a .expected file beside it with
// the diagnostics and, when the input starts with `// dump: tree`, the tree.
// KIV_UPDATE_GOLDEN=1 rewrites the expectations on purpose.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kiv/common/utf8.hpp"
#include "tree_dump.hpp"

namespace kiv::parse {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string render(const std::string& text) {
  lex::LexedSource src = lex::lex(text);
  std::u32string chars = decode_utf8(text);
  ParseResult parsed = parse_source(std::move(src));
  std::string out;
  if (text.starts_with("// dump: tree")) out += testing::TreeDump(true).program(parsed.program);
  out += "-- diagnostics --\n";
  out += testing::dump_diagnostics(parsed.diagnostics, chars);
  return out;
}

std::vector<fs::path> golden_inputs() {
  std::vector<fs::path> inputs;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(KIV_TEST_DATA_DIR) / "parse"))
    if (entry.path().extension() == ".kiv") inputs.push_back(entry.path());
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

TEST(ParseGolden, EveryInputMatchesItsExpectation) {
  // The trailing-comma checks read this variable; the golden files assume it unset.
  unsetenv("KIV_FMT_ALLOW_TRAILING_COMMA");
  bool update = std::getenv("KIV_UPDATE_GOLDEN") != nullptr;
  auto inputs = golden_inputs();
  ASSERT_FALSE(inputs.empty());
  for (const fs::path& input : inputs) {
    fs::path expected_path = input;
    expected_path.replace_extension(".expected");
    std::string actual = render(read_file(input));
    if (update) {
      std::ofstream(expected_path, std::ios::binary) << actual;
      continue;
    }
    ASSERT_TRUE(fs::exists(expected_path)) << expected_path << " missing; run with KIV_UPDATE_GOLDEN=1";
    EXPECT_EQ(actual, read_file(expected_path)) << "golden mismatch for " << input;
  }
}

}  // namespace
}  // namespace kiv::parse
