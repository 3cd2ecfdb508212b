// Token dumps of the files in tests/data: each `name.kiv` has `name.tokens` beside
// it. Run with KIV_UPDATE_GOLDEN=1 to rewrite the expectations on purpose.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "lex_support.hpp"

namespace kiv::lex {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string dump(const LexedSource& lexed) {
  std::string out;
  for (const Token& t : lexed.tokens) out += debug_token(t, lexed) + "\n";
  for (const Comment& c : lexed.comments) {
    out += "Comment { text: " + debug_quoted(c.text) + ", span: " + debug_string(c.span) +
           ", own_line: " + (c.own_line ? "true" : "false") + " }\n";
  }
  return out;
}

TEST(Golden, TokenDumps) {
  const bool update = std::getenv("KIV_UPDATE_GOLDEN") != nullptr;
  int inputs = 0;
  for (const auto& entry : fs::directory_iterator(KIV_TEST_DATA_DIR)) {
    if (entry.path().extension() != ".kiv") continue;
    ++inputs;
    const fs::path expected_path = fs::path(entry.path()).replace_extension(".tokens");
    LexedSource lexed = testing::lex_checked(read_file(entry.path()));
    const std::string actual = dump(lexed);
    if (update) {
      std::ofstream(expected_path, std::ios::binary) << actual;
      continue;
    }
    ASSERT_TRUE(fs::exists(expected_path))
        << expected_path << " is missing; run with KIV_UPDATE_GOLDEN=1 to create it";
    EXPECT_EQ(actual, read_file(expected_path)) << entry.path();
  }
  EXPECT_GT(inputs, 0) << "no .kiv inputs in " << KIV_TEST_DATA_DIR;
}

}  // namespace
}  // namespace kiv::lex
