/*
 * Checks how occurrences of a name are found, first within one document and then across an index
 * of modules. Typed spans are grouped by their declaration, words are searched as text, and the
 * index tests combine names with exports and imports. Modules are parsed from strings under the
 * directory /w, so the offsets in the expectations can be counted by hand from the literals.
 * Offsets count characters, not bytes, and a span's end lies one past its last character.
 */
#include <gtest/gtest.h>

#include "kiv/lsp/module_key.hpp"
#include "kiv/lsp/occurrences.hpp"

namespace kiv::lsp {
namespace {

using check::TypedSpan;

// All spans built here share the same first member, so comparisons come down to start and end.
Span sp(uint32_t start, uint32_t end) { return {0, start, end}; }

// A lookup picks the shortest span around the offset and then gathers the spans with the same
// declaration, sorted by start. The use at 20..21 is recorded first but expected last.
TEST(TypedOccurrences, InnermostSpanAndItsDeclaration) {
  // decl x at 0..1; uses at 10..11 and 20..21; a call 8..14 around the first use.
  std::vector<TypedSpan> spans = {
      {"Int32", sp(20, 21), sp(0, 1)},  // a use recorded before its declaration
      {"Int32", sp(0, 1), std::nullopt},    {"Int32", sp(8, 14), std::nullopt},   {"Int32", sp(10, 11), sp(0, 1)},
      {"String", sp(30, 33), std::nullopt}, {"String", sp(31, 34), std::nullopt},
  };
  struct Case {
    uint32_t offset;
    std::vector<Span> expected;
  };
  std::vector<Case> cases = {
      {10, {sp(0, 1), sp(10, 11), sp(20, 21)}},  // the use inside the call, not the call
      {11, {sp(0, 1), sp(10, 11), sp(20, 21)}},  // the end is inclusive
      {12, {sp(8, 14)}},                         // a span without declaration stands alone
      {0, {sp(0, 1), sp(10, 11), sp(20, 21)}},
      {32, {sp(30, 33)}},  // equally short: the first recorded
      {22, {}},
  };
  for (auto& c : cases) EXPECT_EQ(typed_occurrences(spans, c.offset), c.expected) << c.offset;
  EXPECT_EQ(innermost_typed_span(spans, 22), nullptr);
}

// In the first text only 0..3 and 23..26 stand alone: letters, digits and underscores join a word,
// while a dot or hyphen ends it.
TEST(WordOccurrences, WholeWordsInCharacters) {
  EXPECT_EQ(word_occurrences("foo foobar _foo foo1 x.foo", "foo"), (std::vector<Span>{sp(0, 3), sp(23, 26)}));
  EXPECT_EQ(word_occurrences("\xC3\xA9 foo", "foo"), (std::vector<Span>{sp(2, 5)}));
  EXPECT_EQ(word_occurrences("\xED\xA0\x80 foo", "foo"), (std::vector<Span>{sp(4, 7)}));  // three stray bytes
  EXPECT_EQ(word_occurrences("aaa", "aa"), (std::vector<Span>{}));  // overlapping tries, none whole
  EXPECT_EQ(word_occurrences("a-a", "a"), (std::vector<Span>{sp(0, 1), sp(2, 3)}));
  // An empty word matches nothing, rather than matching at each position.
  EXPECT_TRUE(word_occurrences("foo", "").empty());
}

TEST(IndexResolution, ByNameThroughExportsAndImports) {
  ModuleIndex index;
  // The key must equal the one the import "./a" resolves to, or the alias h in b.kiv would not
  // lead to f.
  std::string a = module_key("./a", "/w");
  index[a] = parse_exports("export val f = 1\nval g = f\n", "/w");
  index["/w/b.kiv"] = parse_exports("import { f as h, g } from \"./a\"\nexport val h2 = h\n", "/w");
  struct Case {
    std::string key;
    uint32_t offset;
    std::optional<IndexTarget> expected;
  };
  std::vector<Case> cases = {
      {a, 11, IndexTarget{a, "f"}},
      {a, 25, IndexTarget{a, "f"}},           // a use resolves by name
      {a, 21, std::nullopt},                  // g is neither exported nor imported
      {"/w/b.kiv", 14, IndexTarget{a, "f"}},  // the alias h
      {"/w/b.kiv", 44, IndexTarget{"/w/b.kiv", "h2"}},
      {"/w/b.kiv", 6, std::nullopt},  // the brace
      {"/w/none.kiv", 0, std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(resolve_in_index(index, c.key, c.offset), c.expected) << c.key << " " << c.offset;
}

TEST(IndexReferences, AliasesAndStandardLibrary) {
  ModuleIndex index;
  std::string a = module_key("./a", "/w");
  index[a] = parse_exports("export val f = 1\n// f here\nval g = f + ff\n", "/w");
  index["/w/b.kiv"] = parse_exports("import { f as h } from \"./a\"\nval x = h\n", "/w");
  index["/w/c.kiv"] = parse_exports("import { f } from \"./a\"\nval y = f\n", "/w");
  // The f at 9..10 in b.kiv, before "as h", is not expected; the alias stands for that import. The
  // ff in the first module is a different word.
  auto got = index_references(index, {a, "f"});
  std::vector<KeyedSpan> expected = {
      {a, sp(11, 12)},          {a, sp(20, 21)},         {a, sp(35, 36)},          {"/w/b.kiv", sp(14, 15)},
      {"/w/b.kiv", sp(37, 38)}, {"/w/c.kiv", sp(9, 10)}, {"/w/c.kiv", sp(32, 33)},
  };
  EXPECT_EQ(got, expected);
  EXPECT_EQ(navigable_uri(index, "/w/c.kiv"), "file:///w/c.kiv");
  // Being in the index is not enough for a URI: both of these entries exist, but their keys are
  // not absolute paths.
  index["std/io"] = IndexedModule{};
  index["rel.kiv"] = IndexedModule{};
  EXPECT_EQ(navigable_uri(index, "std/io"), std::nullopt);
  EXPECT_EQ(navigable_uri(index, "rel.kiv"), std::nullopt);
  EXPECT_EQ(navigable_uri(index, "/w/none.kiv"), std::nullopt);
}

}  // namespace
}  // namespace kiv::lsp
