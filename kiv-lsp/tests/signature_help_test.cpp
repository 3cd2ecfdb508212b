/*
 * Tests the path from a cursor in source text to the signature popup. annotated() turns a fixture
 * with a ^ marker into text plus a cursor position, help_at analyses that text and asks
 * signature_help, and shown flattens the answer into an Expected that a single comparison can
 * check. The first test runs a table of fixtures behind shared declarations; the later ones cover
 * generics, documentation from comments and from the module index, and the two label builders
 * called directly.
 */
#include <gtest/gtest.h>

#include "annotated_source.hpp"
#include "kiv/lsp/features/call_site.hpp"
#include "kiv/lsp/features/signature_labels.hpp"
#include "kiv/lsp/files.hpp"
#include "kiv/lsp/signature_help.hpp"

namespace kiv::lsp {
namespace {

struct Expected {
  std::string label;
  std::vector<std::string> params;
  uint32_t active = 0;
  friend bool operator==(const Expected&, const Expected&) = default;
};

// GoogleTest uses this to print both sides of a failed comparison; without it an Expected would
// appear as raw bytes.
std::ostream& operator<<(std::ostream& os, const Expected& e) {
  os << e.label << " [";
  for (const auto& p : e.params) os << p << "; ";
  return os << "] active " << e.active;
}

// Checks the invariants that hold for every answer (one signature, selected, with the same active
// parameter on both levels) before flattening it. The result is an optional only so that it
// compares directly with Case::expected; it is never empty.
std::optional<Expected> shown(const SignatureHelp& help) {
  EXPECT_EQ(help.signatures.size(), 1u);
  EXPECT_EQ(help.active_signature, 0u);
  const SignatureInformation& s = help.signatures.at(0);
  EXPECT_EQ(s.active_parameter, help.active_parameter);
  // 99 marks a missing active parameter, so it cannot pass for the 0 or 1 that the table expects.
  Expected out{s.label, {}, help.active_parameter.value_or(99)};
  for (const auto& p : s.parameters) out.params.push_back(p.label);
  return out;
}

// Each call analyses the text afresh, so cases share no state. The default document and index are
// empty, which is enough for callees declared in the text itself.
std::optional<SignatureHelp> help_at(const testing::AnnotatedSource& source, const DocumentRef& document = {},
                                     const ModuleIndex& index = {}) {
  Analysis analysis = analyze(source.text, std::nullopt);
  return signature_help(analysis, source.cursor_position(), document, index);
}

// Put in front of every table fixture, so the cursor position is taken from the joined text. Each
// declaration serves a particular kind of label: function types, destructuring, records with a
// default, strings beside arrays, and unions of function types.
constexpr const char* kDecls =
    "import { map } from \"std/array\"\n"
    "val add = (a: Int32, b: Int32): Int32 => a + b\n"
    "val apply = (f: (Int32) => Int32, x: Int32): Int32 => f(x)\n"
    "val pair = (a: Int32, [b, c]: Int32[]): Int32 => a\n"
    "val keyed = (m: { \"a\": Int32, \"b\": String }, n: Int32 = 1): Int32 => n\n"
    "val say = (s: String, items: Int32[], n: Int32): Int32 => n\n"
    "val pick = (fs: ((Int32) => String)[], m: Int32 | Null): ((Int32) => String) | Null => null\n";

TEST(SignatureHelp, LabelsAndActiveParameter) {
  struct Case {
    std::string what, fixture;
    std::optional<Expected> expected;
  };
  Expected add{"(a: Int32, b: Int32) => Int32", {"a: Int32", "b: Int32"}, 0};
  auto add_at = [&](uint32_t active) {
    Expected e = add;
    e.active = active;
    return e;
  };
  Expected say{"(s: String, items: Int32[], n: Int32) => Int32", {"s: String", "items: Int32[]", "n: Int32"}, 1};
  // The active index counts only the commas of the chosen call and stops at the last parameter. In
  // add(1, 2, 3, ^) three commas precede the cursor, yet the answer is 1 because add has two
  // parameters. In the first say case the string holds two commas and the array one, and only the
  // comma between these two arguments counts, giving 1.
  std::vector<Case> cases = {
      {"just after the parenthesis of a call left open at the end of the text", "val r = add(^", add_at(0)},
      {"after the first comma", "val r = add(1, ^)", add_at(1)},
      {"past the last parameter stays on the last", "val r = add(1, 2, 3, ^)", add_at(1)},
      {"just before the closing parenthesis is inside", "val r = add(1, 2^)", add_at(1)},
      {"just before the opening parenthesis is outside", "val r = add^(1, 2)", std::nullopt},
      {"just after the closing parenthesis is outside", "val r = add(1, 2)^", std::nullopt},
      {"the outer call wins over a call around the cursor inside it", "val r = add(1, add(^2, 3))", add_at(1)},
      {"commas in a nested call, array or string do not count", "val r = say(\"a, \\\"b, c\", [1, 2]^, 3)", say},
      {"a backslash escapes a whole invalid sequence, not the quote after it", "val r = say(\"\\\x80\", [1]^, 3)", say},
      {"a method call gives nothing", "val r = [1].map(^)", std::nullopt},
      {"a plain call inside a method call's arguments does", "val r = [1].map((x) => add(x, ^))", add_at(1)},
      {"a call inside an array literal is not found", "val r = [add(^)]", std::nullopt},
      {"a call inside a block in a lambda body is found", "val g = (x: Int32): Int32 =>\n  val y = add(x, ^)\n  y\n",
       add_at(1)},
      {"a callback parameter's label ends at the arrow after its own parameters", "val r = apply(^",
       Expected{"(f: (Int32) => Int32, x: Int32) => Int32", {"f: (Int32) => Int32", "x: Int32"}, 0}},
      {"types keep the parentheses they need to read back", "val r = pick(^",
       Expected{"(fs: ((Int32) => String)[], m: Int32 | Null) => ((Int32) => String) | Null",
                {"fs: ((Int32) => String)[]", "m: Int32 | Null"},
                0}},
      {"a destructured parameter is named _", "val r = pair(1, ^",
       Expected{"(a: Int32, _: Int32[]) => Int32", {"a: Int32", "_: Int32[]"}, 1}},
      {"a callee of another arity than the same-named lambda shows types only",
       "val h = (add: (String) => Int32): Int32 => add(^)", Expected{"(String) => Int32", {"String"}, 0}},
      {"record types and defaults in the parameter split", "val r = keyed({ \"a\": 1, \"b\": \"x\" }, ^",
       Expected{"(m: { \"a\": Int32, \"b\": String }, n: Int32?) => Int32",
                {"m: { \"a\": Int32, \"b\": String }", "n: Int32?"},
                1}},
      {"a callee that is not a function gives nothing", "val k = 1\nval r = k(^)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto source = testing::annotated(std::string(kDecls) + c.fixture);
    auto help = help_at(source);
    // Presence is asserted first because shown needs a value. A mismatch ends the whole test, so
    // later cases do not run; a wrong label below only records a failure and goes on.
    ASSERT_EQ(help.has_value(), c.expected.has_value()) << c.what;
    if (help) {
      EXPECT_EQ(shown(*help), c.expected) << c.what;
    }
  }
}

// The label keeps the declared type parameter, although the argument 1 would fix T to a concrete
// type.
TEST(SignatureHelp, GenericCalleeIsRenderedWithLetters) {
  auto help = help_at(testing::annotated("val id = <T>(x: T): T => x\nval r = id(^1)\n"));
  ASSERT_TRUE(help);
  EXPECT_EQ(help->signatures[0].label, "(x: T) => T");
}

// The comment is split by its tags: untagged text becomes the description, with the bare // line
// as a paragraph break, @returns becomes a bold closing paragraph, and @param text goes to the
// matching parameter.
TEST(SignatureHelp, DocumentationFromTheCalleeComment) {
  auto source = testing::annotated(
      "// Adds two numbers.\n//\n// Exactly.\n// @param a the first\n// @param b\n// @returns the sum\n"
      "val add = (a: Int32, b: Int32): Int32 => a + b\nval r = add(1, ^)\n");
  auto help = help_at(source);
  ASSERT_TRUE(help);
  const SignatureInformation& s = help->signatures[0];
  ASSERT_TRUE(s.documentation);
  EXPECT_EQ(s.documentation->kind, "markdown");
  EXPECT_EQ(s.documentation->value, "Adds two numbers.\n\nExactly.\n\n**Returns** the sum");
  ASSERT_EQ(s.parameters.size(), 2u);
  ASSERT_TRUE(s.parameters[0].documentation);
  EXPECT_EQ(s.parameters[0].documentation->value, "the first");
  EXPECT_FALSE(s.parameters[1].documentation);  // documented without a description
}

TEST(SignatureHelp, DocumentationOfAnImportedCalleeFromTheIndex) {
  // No such file is needed, because index_document receives the text directly. The same path gives
  // both the index key and the DocumentRef key, which ties the request to the indexed imports.
  std::string path = "/nowhere/main.kiv";
  auto source = testing::annotated("import { slice } from \"std/array\"\nval r = slice([1, 2], 1, ^)\n");
  ModuleIndex index;
  rebuild_index(index, std::nullopt);
  index_document(index, path, source.text);
  auto help = help_at(source, DocumentRef{"file://" + path, canonical_key(path)}, index);
  ASSERT_TRUE(help);
  const SignatureInformation& s = help->signatures[0];
  EXPECT_EQ(s.label, "(T[], Int32, Int32?) => T[]");
  // The comma inside [1, 2] is skipped, so the two remaining commas put the cursor in the third
  // parameter.
  EXPECT_EQ(help->active_parameter, 2u);
  ASSERT_TRUE(s.documentation);
  EXPECT_EQ(s.documentation->value.rfind("The items from start up to, not including, end.", 0), 0u)
      << s.documentation->value;
  EXPECT_NE(s.documentation->value.find("**Returns** a new array"), std::string::npos);
  // Parameter names are known only for callees declared in the document.
  EXPECT_FALSE(s.parameters[0].documentation);
  // Without a file key nothing is looked up.
  auto bare = help_at(source, DocumentRef{"untitled:1", std::nullopt}, index);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->signatures[0].documentation);
}

TEST(SignatureHelp, LabelsFromTypesAndNames) {
  using Names = std::optional<std::vector<std::string>>;
  // With fewer names than types, the types left over stand alone without a name.
  EXPECT_EQ(param_labels({"Int32", "String"}, Names({"a"})), (std::vector<std::string>{"a: Int32", "String"}));
  EXPECT_EQ(param_labels({"Int32"}, std::nullopt), std::vector<std::string>{"Int32"});
  struct Case {
    std::vector<std::string> labels;
    std::string type, expected;
  };
  // The labels replace the first parameter list in the type text and the rest is kept, less
  // trailing spaces. The third case has a second arrow in its result, so the list must end at its
  // own closing parenthesis, not at the last one.
  std::vector<Case> cases = {
      {{"a: Int32", "b: String"}, "(Int32, String) => Boolean  ", "(a: Int32, b: String) => Boolean"},
      {{"f: (Int32) => Int32"}, "((Int32) => Int32) => Boolean", "(f: (Int32) => Int32) => Boolean"},
      {{"Map<String, Int32>"}, "(Map<String, Int32>) => (Int32) => Null", "(Map<String, Int32>) => (Int32) => Null"},
      {{}, "() => Null", "() => Null"},
  };
  for (const auto& c : cases) EXPECT_EQ(signature_label(c.labels, c.type), c.expected) << c.type;
}

}  // namespace
}  // namespace kiv::lsp
