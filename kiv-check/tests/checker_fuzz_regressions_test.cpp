// Inputs that fuzzing found, checked to the end: every one, parse errors or not,
// must check without a fault and keep every diagnostic inside the source.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "check.hpp"
#include "kiv/lex/lexer.hpp"
#include "kiv/parse/parser.hpp"

namespace kiv::check {
namespace {

TEST(CheckerFuzzRegressions, EveryInputChecksToTheEnd) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(KIV_SOURCE_DIR) / "fuzz" / "regressions";
  ASSERT_TRUE(fs::exists(dir));
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    lex::LexedSource src = lex::lex(text.str());
    uint32_t length = static_cast<uint32_t>(src.char_count);
    parse::ParseResult parsed = parse::parse_source(std::move(src));
    Checker checker;
    check_program(checker, parsed.program);
    for (const Diagnostic& d : checker.diagnostics) EXPECT_LE(d.span.end, length) << entry.path() << ": " << d.message;
  }
}

}  // namespace
}  // namespace kiv::check
