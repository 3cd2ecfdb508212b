/*
 * Checks which code lenses a piece of source text gives, over which words they sit and in what
 * order. A fixture marks the expected places with double brackets; shown turns the real lenses
 * into one line of text each, and the table compares those lines with ones built from file,
 * test_lens and suite_lens. Both sides must therefore spell title, command and JSON arguments
 * alike, down to the missing spaces between the arguments.
 */
#include <gtest/gtest.h>

#include "annotated_source.hpp"
#include "kiv/lsp/code_lenses.hpp"

namespace kiv::lsp {
namespace {

using testing::annotated;
using Lines = std::vector<std::string>;

// "<where> <command> <arguments after the URI>": where is "start" for 0:0-0:0,
// "#i" for the i-th marked range of the fixture, else the range itself.
Lines shown(const std::string& fixture) {
  auto src = annotated(fixture);
  ParsedText parsed = parse_text(src.text);
  LineIndex index(src.text);
  auto ranges = src.ranges();
  Lines out;
  for (const auto& lens : code_lenses(parsed, index, "file:///t.kiv")) {
    std::string where;
    // The zero range is recognised before the marks are searched, and a filled where keeps the
    // loop below from running. A lens on a word at the very start of the text still gets a number,
    // because its range has a width.
    if (lens.range == Range{}) where = "start";
    for (std::size_t i = 0; i < ranges.size() && where.empty(); ++i)
      if (ranges[i] == lens.range) where = "#" + std::to_string(i);
    // A lens over an unmarked place shows as its JSON range, which no expected line contains, so
    // the failure output tells where the stray lens sits.
    if (where.empty()) where = Json(lens.range).dump();
    EXPECT_FALSE(lens.data);
    const Command& c = lens.command.value();
    const Json& args = c.arguments.value();
    EXPECT_EQ(args.at(0), "file:///t.kiv");
    // The URI was checked above and is left out of the line. A file lens has no further arguments,
    // so its remainder prints as [].
    Json rest(args.begin() + 1, args.end());
    out.push_back(where + " " + c.title + " " + c.command + " " + rest.dump());
  }
  return out;
}

const std::string file = "start \u25B6 Run File Tests kiv.testFile []";
// The name goes into the JSON text unescaped, so it must hold no quote or backslash: dump() would
// escape those and the two lines would differ.
std::string test_lens(int i, const std::string& name) {
  return "#" + std::to_string(i) + " \u25B6 Run Test kiv.runTest [\"" + name + "\"]";
}
std::string suite_lens(int i, const std::string& args) {
  return "#" + std::to_string(i) + " \u25B6 Run Suite kiv.runSuite " + args;
}

TEST(CodeLenses, WhatIsATestAndWhereItsLensGoes) {
  struct Case {
    std::string what, fixture;
    Lines expected;
  };
  // Marks count in the order they open: in the nested suites outer is 0, inner 1 and t 2. Calls
  // left unmarked, such as test("guard", ...), must give no lens, since an extra line fails the
  // comparison.
  std::vector<Case> cases = {
      {"one test: the file lens and a lens over the word test",
       "import { test } from \"std/test\"\n\n[[test]](\"adds\", () => [])\n",
       {file, test_lens(0, "adds")}},
      {"a suite of two tests: file, suite, then the tests",
       "[[suite]](\"math\", [\n  [[test]](\"one\", () => []),\n  [[test]](\"two\", () => [])\n])\n",
       {file, suite_lens(0, "[\"math\",[\"one\",\"two\"]]"), test_lens(1, "one"), test_lens(2, "two")}},
      {"a suite without tests has no file lens", "[[suite]](\"empty\", [])\n", {suite_lens(0, "[\"empty\",[]]")}},
      {"names that are no string literal, qualified callees and empty calls are ignored",
       "val n = \"x\"\ntest(n, () => [])\ntest(\"a${n}\", () => [])\nt.test(\"q\", () => [])\ntest()\n",
       {}},
      {"withFixture is named by its first string literal, wherever it stands",
       "[[withFixture]](() => 1, (f) => f, \"fx\", \"other\", (f) => [])\n",
       {file, test_lens(0, "fx")}},
      {"inside lambdas, blocks, branches and arm bodies; not in guards, defaults or types",
       "val a = () => [[test]](\"lambda\", () => [])\n"
       "val b =\n  val inner = [[test]](\"block\", () => [])\n  inner\n"
       "val c = if ok then [[test]](\"branch\", () => []) else 0\n"
       "val d = match x\n  is 1 when test(\"guard\", () => []) => 0\n  else => [[test]](\"arm\", () => [])\n"
       "val e = (f = test(\"default\", () => [])) => f\n"
       "type T = { \"test\": String }\n",
       {file, test_lens(0, "lambda"), test_lens(1, "block"), test_lens(2, "branch"), test_lens(3, "arm")}},
      {"a test inside another test's body is found too",
       "[[test]](\"outer\", () => [[test]](\"inner\", () => []))\n",
       {file, test_lens(0, "outer"), test_lens(1, "inner")}},
      {"equal names at two places: two lenses and the name twice in the suite",
       "[[suite]](\"s\", [ [[test]](\"same\", () => []), [[test]](\"same\", () => [])])\n",
       {file, suite_lens(0, "[\"s\",[\"same\",\"same\"]]"), test_lens(1, "same"), test_lens(2, "same")}},
      {"a suite not named by a literal is none, its tests still are",
       "suite(name, [ [[test]](\"kept\", () => [])])\n",
       {file, test_lens(0, "kept")}},
      {"nested suites each get a lens and list the tests below them",
       "[[suite]](\"outer\", [ [[suite]](\"inner\", [ [[test]](\"t\", () => [])])])\n",
       {file, suite_lens(0, "[\"outer\",[\"t\"]]"), suite_lens(1, "[\"inner\",[\"t\"]]"), test_lens(2, "t")}},
      {"lenses follow the text, not the names",
       "val s = [ [[test]](\"b\", () => [])]\n[[test]](\"a\", () => [])\n",
       {file, test_lens(0, "b"), test_lens(1, "a")}},
      {"syntax errors keep the statements the parser recovered",
       "val = 5\n[[test]](\"after\", () => [])\n",
       {file, test_lens(0, "after")}},
      {"the empty text", "", {}},
  };
  // EXPECT lets later rows run after a mismatch, and what names the row that failed.
  for (const auto& c : cases) EXPECT_EQ(shown(c.fixture), c.expected) << c.what;
}

}  // namespace
}  // namespace kiv::lsp
