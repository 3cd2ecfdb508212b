// Formatting an analysed document prints the analysis' tree instead of parsing
// the text again; its answer must be the one formatting the text gives.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/formatting.hpp"

namespace kiv::lsp {
namespace {

TEST(Formatting, AnAnalysedTextFormatsAsTheTextDoes) {
  struct Case {
    const char* what;
    std::string text;
    bool formats;
  };
  const Case cases[] = {
      {"already formatted", "val a = 1\n", true},
      {"needs spacing, so it is read back", "val a  =  [1,2]\nval b=a\n", true},
      {"comments and blank lines", "// lead\nval a = 1 // tail\n\n\n\nval b = [1,\n  2]\n", true},
      {"a hole whose parse recovered", "val s = \"${a +}\"\n", true},
      {"a hole with tokens after its expression", "val s = \"${a b}\"\n", false},
      {"a syntax error", "val = 1\n", false},
      {"characters outside ASCII", "val é  = \"ü ${ é }\"   // ß\n", true},
      {"no text", "", true},
      {"no final line break", "val a = 1", true},
  };
  for (const Case& c : cases) {
    const Analysis analysis = analyze(c.text, std::nullopt);
    const std::optional<TextEdit> expected = whole_document_edit(c.text);
    EXPECT_EQ(expected.has_value(), c.formats) << c.what;
    // Twice from one analysis: reading the output back leaves the tree it borrowed whole.
    EXPECT_EQ(whole_document_edit(analysis), expected) << c.what;
    EXPECT_EQ(whole_document_edit(analysis), expected) << c.what;
    if (!expected) continue;
    // The edit replaces the whole text: applied, it parses cleanly and formats as itself.
    const Analysis formatted = analyze(expected->new_text, std::nullopt);
    EXPECT_TRUE(formatted.parsed.diagnostics.empty()) << c.what;
    const std::optional<TextEdit> again = whole_document_edit(formatted);
    ASSERT_TRUE(again) << c.what;
    EXPECT_EQ(again->new_text, expected->new_text) << c.what;
  }
}

}  // namespace
}  // namespace kiv::lsp
