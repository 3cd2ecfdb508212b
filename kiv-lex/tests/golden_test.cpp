// Token dumps of the files in tests/data: each `name.kiv` has `name.tokens` beside
// it. Run with KIV_UPDATE_GOLDEN=1 to rewrite the expectations on purpose.

#include <gtest/gtest.h>

#include <string>

#include "golden_runner.hpp"
#include "lex_support.hpp"

namespace kiv::lex {
namespace {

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
  golden::expect_goldens({KIV_TEST_DATA_DIR, ".kiv", ".tokens"},
                         [](const std::string& text) { return dump(testing::lex_checked(text)); });
}

}  // namespace
}  // namespace kiv::lex
