// Golden files: each tests/data/parse/*.kiv has a .expected file beside it with
// the diagnostics and, when the input starts with `// dump: tree`, the tree.
// KIV_UPDATE_GOLDEN=1 rewrites the expectations on purpose.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "golden_runner.hpp"
#include "kiv/common/utf8.hpp"
#include "tree_dump.hpp"

namespace kiv::parse {
namespace {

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

TEST(ParseGolden, EveryInputMatchesItsExpectation) {
  // The trailing-comma checks read this variable; the golden files assume it unset.
  unsetenv("KIV_FMT_ALLOW_TRAILING_COMMA");
  golden::expect_goldens({std::filesystem::path(KIV_TEST_DATA_DIR) / "parse", ".kiv", ".expected", true}, render);
}

}  // namespace
}  // namespace kiv::parse
