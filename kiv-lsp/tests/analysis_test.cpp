/*
 * Checks the diagnostics, import bindings and character positions that come out of analysing a
 * piece of source text. Most tests hand a text straight to `analyze` with no root directory and
 * compare messages and ranges; the one about exports writes modules to a temporary tree and passes
 * its root, so that relative imports resolve. Two tests go below `analyze`, to the whole-word
 * search and to the extent of a statement's tokens. Expected columns and offsets count characters,
 * not bytes, which is why several fixtures hold multi-byte or invalid UTF-8.
 */
#include <gtest/gtest.h>

#include "kiv/lsp/analysis.hpp"
#include "temp_tree.hpp"

namespace kiv::lsp {
namespace {

// Keeps the order of `a.diagnostics`. Filtering by severity lets a fixture hold undefined names or
// unresolved modules without their errors upsetting the counts.
std::vector<LspDiagnostic> hints(const Analysis& a) {
  std::vector<LspDiagnostic> out;
  for (const auto& d : a.diagnostics)
    if (d.severity == LspSeverity::hint) out.push_back(d);
  return out;
}

// The search for a use is textual: a comment or a string on another line counts, while the lines
// of the import statement itself do not. `mapper`, `my_map` and `map2` contain `map` but are
// different words, so that import stays unused.
TEST(UnusedImports, UseCountsOnOtherLinesOnlyAsAWholeWord) {
  struct Case {
    const char* name;
    std::string text;
    bool hinted;
  };
  std::vector<Case> cases = {
      {"used later", "import { map } from \"std/iter\"\nval x = map\n", false},
      {"in a later comment", "import { map } from \"std/iter\"\n// map here\n", false},
      {"in a later string", "import { map } from \"std/iter\"\nval s = \"map\"\n", false},
      {"only in a trailing comment of its own line", "import { map } from \"std/iter\" // map\n", true},
      {"part of longer words", "import { map } from \"std/iter\"\nval a = mapper + my_map + map2\n", true},
      {"items on later lines of the statement", "import {\n  map\n} from \"std/iter\"\n", true},
      {"CR LF lines", "import { map } from \"std/iter\"\r\nval x = map\r\n", false},
  };
  for (auto& c : cases) {
    auto found = hints(analyze(c.text, std::nullopt));
    EXPECT_EQ(found.size(), c.hinted ? 1u : 0u) << c.name;
  }
}

// The range is found by searching for the local name from the start of the statement. For `read`
// that is column 9 to 13. For the alias `p` the first hit is the second letter pair's `p` in
// "import", no whole word, so the range falls back to the full 30 characters.
TEST(UnusedImports, RangeAndMessage) {
  struct Case {
    std::string text;
    std::string message;
    Range range;
  };
  std::vector<Case> cases = {
      // The first "port" at or after the statement lies inside "import": whole statement.
      {"import { port } from \"m\"\n", "'port' is imported but never used", {{0, 0}, {0, 24}}},
      {"import { read } from \"m\"\n", "'read' is imported but never used", {{0, 9}, {0, 13}}},
      {"import { parse as p } from \"m\"\n", "'p' is imported but never used", {{0, 0}, {0, 30}}},
      {"val \xF0\x9F\x98\x80 = 1\nimport { read } from \"m\"\n",
       "'read' is imported but never used",
       {{1, 9}, {1, 13}}},
      // A name on a later line of its import is not used by being written there.
      {"import {\n  read,\n  write,\n} from \"m\"\nval x = write\n",
       "'read' is imported but never used",
       {{1, 2}, {1, 6}}},
  };
  for (auto& c : cases) {
    auto found = hints(analyze(c.text, std::nullopt));
    // Fatal, because the checks below index `found[0]`.
    ASSERT_EQ(found.size(), 1u) << c.text;
    EXPECT_EQ(found[0].message, c.message);
    EXPECT_EQ(found[0].range, c.range) << c.text;
    EXPECT_TRUE(found[0].unnecessary);
    // On the wire, severity 4 is the protocol's Hint and tag 1 its Unnecessary, which editors show
    // by fading the text. No `data` is sent, since there is no suggested replacement to carry.
    Json j = to_json(found[0]);
    EXPECT_EQ(j["severity"], 4);
    EXPECT_EQ(j["tags"], Json::array({1}));
    EXPECT_EQ(j["source"], "kiv");
    EXPECT_FALSE(j.contains("data"));
  }
}

TEST(Analysis, ParserDiagnosticsComeBeforeHints) {
  Analysis a = analyze("import { read } from \"m\"\nval = 5\n", std::nullopt);
  ASSERT_GE(a.diagnostics.size(), 2u);
  EXPECT_EQ(a.diagnostics.front().severity, LspSeverity::error);
  EXPECT_EQ(a.diagnostics.back().severity, LspSeverity::hint);
  EXPECT_EQ(a.diagnostics.front().range.start.line, 1u);
}

// The lexer reads each maximal invalid subsequence as one character; the
// diagnostic's range must count the same way to land on the token after them.
TEST(Analysis, InvalidBytesBeforeATokenKeepItsDiagnosticOnIt) {
  // In the string: a truncated sequence (1 character), an encoded surrogate (3),
  // a lead byte without its continuation (1).
  const std::string text = "val s = \"\xE2\x82\xED\xA0\x80\xC0\" + zz\nval t = \xE2\x82 yy\n";
  Analysis a = analyze(text, std::nullopt);
  std::vector<std::pair<std::string, Range>> got;
  for (const auto& d : a.diagnostics) got.push_back({d.message, d.range});
  const std::vector<std::pair<std::string, Range>> want = {
      {"Undefined variable 'zz'", {{0, 18}, {0, 20}}},
      {"Undefined variable '\uFFFD'", {{1, 8}, {1, 9}}},  // the two stray bytes, as one
      {"Undefined variable 'yy'", {{1, 10}, {1, 12}}},
  };
  EXPECT_EQ(got, want);
}

// A binding carries the local name, so `b as c` is listed as `c`. Bindings follow source order,
// and a module that can't be found still gets its bindings, just without a type text.
TEST(Analysis, OneBindingPerImportedName) {
  Analysis a = analyze("import { a, b as c } from \"./missing\"\nimport { d } from \"std/io\"\n", std::nullopt);
  ASSERT_EQ(a.import_bindings.size(), 3u);
  EXPECT_EQ(a.import_bindings[0].local_name, "a");
  EXPECT_EQ(a.import_bindings[1].local_name, "c");
  EXPECT_EQ(a.import_bindings[1].module_path, "./missing");
  EXPECT_EQ(a.import_bindings[2].module_path, "std/io");
  EXPECT_FALSE(a.import_bindings[0].type_text);
}

// `two` is exported by other.kiv, not by lib.kiv, so importing it from "./lib" is the one error,
// while the same name from "./other" is fine. broken.kiv fails on its own type error, so neither
// `x` nor the nonexistent `y` is reported here.
TEST(Analysis, ImportsAreHeldToTheExportsOfCheckedModules) {
  testing::TempTree tree;
  tree.write("lib.kiv", "export val one = 1\nexport var counter = 0\nexport type Id = Int32\n");
  tree.write("other.kiv", "export val two = 2\n");
  tree.write("broken.kiv", "export val x: Int32 = \"s\"\n");
  Analysis a = analyze(
      "import { one, counter, Id, two } from \"./lib\"\nimport { two as t } from \"./other\"\n"
      "import { x, y } from \"./broken\"\nval s = one + counter + t + two + x + y\n",
      tree.root());
  std::vector<std::string> errors;
  for (const auto& d : a.diagnostics)
    if (d.severity == LspSeverity::error) errors.push_back(d.message);
  // Only the known module's missing name is an error; a module that failed its check binds anything.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "module \"./lib\" has no export `two`");
}

// Just the first textual hit is examined: "port" also stands as a whole word at 9, but the hit at
// 2 decides. The result counts characters, so `read` after "é " is at 2 although its byte offset
// is 3.
TEST(Analysis, FindWholeWord) {
  EXPECT_EQ(find_whole_word("import { port }", 0, "port"), std::nullopt);  // first hit is inside "import"
  EXPECT_EQ(find_whole_word("import { read }", 0, "read"), 9u);
  EXPECT_EQ(find_whole_word("\xC3\xA9 read", 0, "read"), 2u);
  EXPECT_EQ(find_whole_word("read", 1, "read"), std::nullopt);
}

// Spans are file id, start and exclusive end in characters. In the second case the import ends at
// 28, before its trailing comment, and the next statement starts at 37. In the third, the indented
// lines belong to the lambda, so `val k` runs to 30 as one statement.
TEST(StatementExtent, CoversFirstToLastToken) {
  struct Case {
    std::string text;
    std::vector<Span> extents;
  };
  std::vector<Case> cases = {
      {"import { a } from \"m\"\nfoo(1)\n", {{0, 0, 21}, {0, 22, 28}}},
      {"import {\n  a,\n  b\n} from \"m\" // note\nval x = 1", {{0, 0, 28}, {0, 37, 46}}},
      {"val k = (x) =>\n  val y = x\n  y\nval z = 2\n", {{0, 0, 30}, {0, 31, 40}}},
  };
  for (auto& c : cases) {
    ParsedText parsed = parse_text(c.text);
    ASSERT_EQ(parsed.program.stmts.size(), c.extents.size()) << c.text;
    for (uint32_t i = 0; i < c.extents.size(); ++i)
      EXPECT_EQ(statement_extent(parsed, parsed.program.stmts[i]), c.extents[i]) << c.text << " #" << i;
  }
}

}  // namespace
}  // namespace kiv::lsp

namespace kiv::lsp {
namespace {

// The explicit length 9 keeps the NUL byte inside the string, where a plain literal would end at
// it. The generated text climbs through 40 indentation depths and drops back to zero, over and
// over, with each `val` lacking its value.
TEST(Analysis, HostileTextsGiveDiagnosticsNotCrashes) {
  std::vector<std::string> texts = {
      std::string(100000, '('),
      std::string(100000, '['),
      "val x = \"unterminated ${ (",
      "import { } from",
      "import",
      std::string("val \0 = 1", 9),
      "\xFF\xFE bad bytes",
      "import { a as } from \"\"\nimport { \n",
  };
  std::string nested;
  for (int i = 0; i < 5000; ++i) nested += std::string(i % 40, ' ') + "val x =\n";
  texts.push_back(nested);
  for (const auto& text : texts) {
    Analysis a = analyze(text, std::nullopt);
    // Reaching this loop is the main result; beyond that, a range must not run backwards, even
    // when the error sits at the end of the text.
    for (const auto& d : a.diagnostics) EXPECT_LE(d.range.start, d.range.end);
  }
}

}  // namespace
}  // namespace kiv::lsp
