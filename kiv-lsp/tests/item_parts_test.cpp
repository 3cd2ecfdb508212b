#include <gtest/gtest.h>

#include <array>

#include "kiv/lsp/features/completion/item_parts.hpp"
#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/jsonrpc/json_writer.hpp"
#include "kiv/lsp/protocol_text.hpp"

namespace kiv::lsp {
namespace {

TEST(ItemParts, IdentifierPrefix) {
  struct Case {
    std::string text;
    uint32_t offset;
    std::string expected;
  };
  std::vector<Case> cases = {
      {"xs.ma", 5, "ma"},
      {"val x = ", 8, ""},
      {"val x =", 7, ""},
      {"f\xC3\xA9", 2, ""},  // a non-ASCII letter before the cursor
      {"\xF0\x9F\x98\x80"
       "ab",
       3, "ab"},  // an emoji counts one character
      {"\xED\xA0\x80"
       "ab",
       4, "a"},  // an encoded surrogate is three stray characters
      {"abc", 99, "abc"},
      {"a_1 b", 3, "a_1"},
  };
  for (const auto& c : cases) EXPECT_EQ(identifier_prefix(c.text, c.offset), c.expected) << c.text;
  EXPECT_EQ(collect_identifier_chars("ab_9(c"), "ab_9");
  EXPECT_EQ(collect_identifier_chars("\xC3\xA9x"), "");
}

TEST(ItemParts, CallInsertText) {
  struct Case {
    std::string type;
    std::size_t supplied;
    bool snippets, paren_next;
    std::optional<CallInsertText> expected;
  };
  std::vector<Case> cases = {
      {"() => Null", 0, true, false, CallInsertText{"f()$0", 2}},
      {"(Int32) => Null", 0, true, false, CallInsertText{"f($0)", 2}},
      {"(Int32) => Null", 1, true, false, CallInsertText{"f()$0", 2}},
      {"(Int32, String) => Null", 1, true, false, CallInsertText{"f($0)", 2}},
      {"Map<String, (Int32) => Null>", 5, true, false, CallInsertText{"f($0)", 2}},  // cannot be split
      {"(Int32, String) => Null", 0, false, false, CallInsertText{"f()", 1}},
      {"(Int32) => Null", 0, true, true, std::nullopt},
      {"Int32", 0, true, false, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call_insert_text("f", c.type, c.supplied, c.snippets, c.paren_next), c.expected) << c.type;
}

TEST(ItemParts, RelativeImportPath) {
  struct Case {
    std::string key;
    std::optional<std::string> dir;
    std::optional<std::string> expected;
  };
  std::vector<Case> cases = {
      {"/w/app/util.kiv", "/w/app", "util"},
      {"/w/app/util.kiv", "/w/app/", "util"},
      {"/w/lib/util.kiv", "/w/app", "../lib/util"},
      {"/w/lib/deep/util.kiv", "/w/app/sub", "../../lib/deep/util"},
      {"/w/app/sub/util.kiv", "/w/app", "sub/util"},
      {"std/io", "/w/app", "std/io"},
      {"std/io", std::nullopt, "std/io"},
      {"/w/app/util.kiv", std::nullopt, "/w/app/util"},
      {"/w/app.kiv", "/w/app", "app"},  // nothing remains: the file stem
  };
  for (const auto& c : cases) EXPECT_EQ(relative_import_path(c.key, c.dir), c.expected) << c.key;
}

TEST(ItemParts, FindDeclarationSpan) {
  std::string text = "val { a } = o\nval b = 1\nvar c = 2\ntype D = Int32\nval b = 3\n";
  ParsedText parsed = parse_text(text);
  auto start_of = [&](std::string_view name) -> std::optional<uint32_t> {
    auto span = find_declaration_span(parsed.program.stmts, name);
    return span ? std::optional<uint32_t>(span->start) : std::nullopt;
  };
  EXPECT_EQ(start_of("a"), std::nullopt);  // destructuring targets are passed over
  EXPECT_EQ(start_of("b"), 18u);           // the first of two
  EXPECT_EQ(start_of("c"), 28u);
  EXPECT_EQ(start_of("D"), 34u);  // the declaration's keyword
  EXPECT_EQ(start_of("zz"), std::nullopt);
}

TEST(ItemParts, CompletionItemData) {
  EXPECT_EQ(completion_item_data("file:///w/a.kiv", "f").dump(), R"({"name":"f","uri":"file:///w/a.kiv"})");
}

// Auto-import data is kept as text: it reads as the tree it stands for, and an item
// is written with it exactly as with that tree.
TEST(ItemParts, AutoImportDataTextIsWrittenAsItsTree) {
  auto written = [](const auto& value) {
    jsonrpc::JsonWriter w;
    write_json(w, value);
    return std::move(w).take().text;
  };
  // Valid UTF-8, as every uri, name and path here is (file paths are made so).
  const std::string odd = "a\"b\\c\n\x01\x1f\x7f \xC3\xA9 \xF0\x9F\x98\x80 </";
  const std::array<std::array<std::string, 4>, 3> cases = {{
      {"file:///w/main.kiv", "helper", "../lib/util", "/w/lib/util.kiv"},
      {"untitled:" + odd, odd, odd, odd},
      {"", "", "", ""},
  }};
  for (const auto& [uri, name, module, owner] : cases) {
    OpaqueJson data = auto_import_item_data(uri, name, module, owner);
    Json tree = {{"uri", uri}, {"name", name}, {"module", module}, {"owner", owner}};
    ASSERT_TRUE(data.text()) << name;
    EXPECT_EQ(*data.text(), written(tree)) << name;
    const OpaqueJson& read_only = data;
    EXPECT_EQ((*read_only)["module"], module) << name;
    EXPECT_TRUE(data.text()) << name;  // a look inside keeps the text
    EXPECT_EQ(data, OpaqueJson(tree)) << name;
    CompletionItem as_text{.label = name, .data = data}, as_tree{.label = name, .data = tree};
    EXPECT_EQ(written(as_text), written(as_tree)) << name;
    EXPECT_EQ(as_text, as_tree) << name;
  }
  // A change made through it is what gets written.
  OpaqueJson data = auto_import_item_data("u", "n", "m", "o");
  (*data)["module"] = 7;
  EXPECT_FALSE(data.text());
  EXPECT_EQ(written(CompletionItem{.label = "n", .data = data}),
            R"({"data":{"module":7,"name":"n","owner":"o","uri":"u"},"label":"n"})");
}

}  // namespace
}  // namespace kiv::lsp
