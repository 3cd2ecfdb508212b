/*
 * Pins how the comment block above a declaration becomes a DocComment, how that is rendered as
 * Markdown, and how it is found through a ModuleIndex. The parsing cases hand doc_comment a text
 * and the character offset of its last line, and compare the whole optional result. The rendering
 * cases build DocComment values by hand, so they do not depend on the parser. The index cases join
 * both ends: parse_exports fills the modules and doc_from_index looks names up in them.
 */
#include <gtest/gtest.h>

#include "kiv/lsp/doc_comments.hpp"
#include "kiv/lsp/module_key.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {
namespace {

// The declaration is the last line of each text.
uint32_t last_line_offset(const std::string& text) {
  // Starting the search at size - 2 steps over the final newline, which would otherwise be found
  // first and give an empty last line.
  auto nl = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
  uint32_t bytes = nl == std::string::npos ? 0 : uint32_t(nl + 1);
  uint32_t chars = 0;
  // Offsets count characters, so UTF-8 continuation bytes (10xxxxxx) are left out. In the box
  // drawing case the declaration starts at byte 30 but at character 22, as each of the four line
  // characters takes three bytes.
  for (uint32_t i = 0; i < bytes; ++i) chars += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  return chars;
}

TEST(DocComment, BlockAboveADeclaration) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<DocComment> expected;
  };
  // The fields are description, parameters, examples and returns, in that order. The bare `//`
  // line stays as an empty string, since join_paragraphs needs it to split paragraphs.
  DocComment full{{"Adds two numbers.", "", "More detail."}, {{"a", "the first"}, {"b", ""}}, {"add(1, 2)"}, "the sum"};
  // No block at all is nullopt, while a block with only a bare `@returns` is a DocComment whose
  // returns is an empty string. A separator ends the block going upwards, so one directly above
  // the declaration leaves nothing.
  std::vector<Case> cases = {
      {"tags and paragraphs",
       "x\n// Adds two numbers.\n//\n// More detail.\n// @param a the first\n// @param b\n// @returns the sum\n"
       "// @example add(1, 2)\nval add = (a, b) => a + b\n",
       full},
      {"declaration on line 0", "val x = 1 // doc\n", std::nullopt},
      {"blank line between", "// doc\n\nval x = 1\n", std::nullopt},
      {"comment after code above", "val y = 2 // doc\nval x = 1\n", std::nullopt},
      {"banner of box drawing stops the block", "// \u2500\u2500 Title \u2500\u2500\n// doc\nval x = 1\n",
       DocComment{{"doc"}, {}, {}, std::nullopt}},
      {"hyphen separator", "// ----\n// doc\nval x = 1\n", DocComment{{"doc"}, {}, {}, std::nullopt}},
      {"equals separator directly above", "// doc\n// == Section\nval x = 1\n", std::nullopt},
      {"mid-line returns", "// Returns the count. @returns the count\nval x = 1\n",
       DocComment{{"Returns the count."}, {}, {}, "the count"}},
      {"returns inside a parameter", "// @param x the value @returns the result\nval x = 1\n",
       DocComment{{}, {{"x", "the value"}}, {}, "the result"}},
      {"empty returns is present", "// @returns\nval x = 1\n", DocComment{{}, {}, {}, ""}},
      {"last returns wins", "// @returns a\n// @returns b\nval x = 1\n", DocComment{{}, {}, {}, "b"}},
      {"prefix test of tags", "// @parameter x\nval x = 1\n", DocComment{{}, {{"eter", "x"}}, {}, std::nullopt}},
      {"indentation after the marker", "//    indented\nval x = 1\n",
       DocComment{{"   indented"}, {}, {}, std::nullopt}},
      {"block reaching line 0 with CR LF", "// one\r\n// two\r\nval x = 1\r\n",
       DocComment{{"one", "two"}, {}, {}, std::nullopt}},
      {"indented declaration and comments", "  // a\n  val x = 1\n", DocComment{{"a"}, {}, {}, std::nullopt}},
  };
  for (auto& c : cases) {
    auto got = doc_comment(c.text, last_line_offset(c.text));
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(DocComment, EmptinessCountsReturnsButNotBlankLines) {
  // The inner parentheses keep the commas of the braced initialiser from being read as separate
  // macro arguments.
  EXPECT_TRUE((DocComment{{"", "  "}, {}, {}, std::nullopt}).empty());
  EXPECT_FALSE((DocComment{{}, {}, {}, ""}).empty());
}

TEST(DocMarkdown, Paragraphs) {
  // Neighbouring lines join with a space, and a run of blank lines, here an empty one and one of
  // spaces, makes a single paragraph break.
  EXPECT_EQ(join_paragraphs({"Adds two", "numbers.", "", "  ", "More."}), "Adds two numbers.\n\nMore.");
  EXPECT_EQ(join_paragraphs({"", "   "}), "");
}

TEST(DocMarkdown, Parts) {
  struct Case {
    const char* name;
    DocComment doc;
    std::string markdown;
  };
  // Blank parts leave no trace: a blank parameter text drops the dash, and a blank example gets no
  // line in the code block.
  std::vector<Case> cases = {
      {"all parts",
       {{"Adds two numbers."}, {{"a", "the first"}, {"b", ""}}, {"add(1, 2)"}, "the sum"},
       "Adds two numbers.\n\n**Parameters**\n- `a` \u2014 the first\n- `b`\n\n**Returns** the sum\n\n"
       "**Example**\n```kiv\nadd(1, 2)\n```"},
      {"empty returns renders nothing", {{}, {}, {}, ""}, ""},
      {"parameters only", {{}, {{"x", " "}}, {}, std::nullopt}, "**Parameters**\n- `x`"},
      {"blank example skipped", {{"d"}, {}, {" ", "f()"}, std::nullopt}, "d\n\n**Example**\n```kiv\nf()\n```"},
  };
  for (auto& c : cases) EXPECT_EQ(doc_markdown(c.doc), c.markdown) << c.name;
}

TEST(DocFromIndex, FollowsOneImport) {
  ModuleIndex index;
  // `hidden` is declared without `export`, so its lookup below must find nothing even though the
  // module is indexed.
  index[module_key("./a", "/w")] = parse_exports("// Adds.\nexport val add = (a, b) => a + b\nval hidden = 1\n", "/w");
  index[module_key("./b", "/w")] = parse_exports("import { add as plus } from \"./a\"\nval x = plus(1, 2)\n", "/w");
  index["/w/c.kiv"] = parse_exports("import { plus } from \"./b\"\n", "/w");
  struct Case {
    std::string key;
    const char* name;
    std::optional<std::vector<std::string>> description;
  };
  std::vector<Case> cases = {
      {module_key("./a", "/w"), "add", std::vector<std::string>{"Adds."}},
      {module_key("./b", "/w"), "plus", std::vector<std::string>{"Adds."}},  // alias looked up by its local name
      {module_key("./b", "/w"), "add", std::nullopt},                        // neither exported nor a local name
      {module_key("./a", "/w"), "hidden", std::nullopt},
      {"/w/c.kiv", "plus", std::nullopt},  // b imports plus, it does not export it
      {"/w/missing.kiv", "add", std::nullopt},
  };
  for (auto& c : cases) {
    auto doc = doc_from_index(index, c.key, c.name);
    // This has to be fatal: past it both sides are present or both absent, so the expected
    // description can be dereferenced whenever doc is set.
    ASSERT_EQ(doc.has_value(), c.description.has_value()) << c.key << " " << c.name;
    if (doc) {
      EXPECT_EQ(doc->description, *c.description);
    }
  }
}

}  // namespace
}  // namespace kiv::lsp
