/*
 * Checks the scan that finds source files below a root, the parsing of one text into exports, type
 * declarations and imports, and the index that holds such modules by path. rebuild_index fills the
 * index with the standard modules and, given a root, the files under it. importers_of then answers
 * from the recorded imports, and index_document swaps in one module's new text. open_importers
 * matches open documents against a list of importer paths.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "kiv/lsp/stdlib.hpp"
#include "kiv/lsp/workspace_index.hpp"
#include "temp_tree.hpp"

namespace kiv::lsp {
namespace {

using testing::TempTree;

// Cuts the root and the slash after it from each path and sorts, so the tests can compare relative
// names whatever order the scan gives.
std::vector<std::string> scan(const TempTree& tree) {
  std::vector<std::string> out;
  scan_workspace(tree.root(), 0, out);
  for (auto& p : out) p = p.substr(tree.root().size() + 1);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WorkspaceScan, SkipsHiddenTargetAndNodeModulesAndMatchesTheExtension) {
  TempTree tree;
  for (auto rel : {"a.kiv", ".kiv", "B.KIV", "notes.txt", ".git/x.kiv", "target/x.kiv", "node_modules/x.kiv",
                   "deep/target/x.kiv", "targets/y.kiv", "node_modules2/z.kiv", "sub/c.kiv"})
    tree.write(rel, "val x = 1\n");
  // The extension match is case-sensitive, which drops B.KIV. Directory names are skipped at any
  // depth but only when they match in full, so deep/target goes while targets and node_modules2
  // stay.
  EXPECT_EQ(scan(tree),
            (std::vector<std::string>{".kiv", "a.kiv", "node_modules2/z.kiv", "sub/c.kiv", "targets/y.kiv"}));
}

TEST(WorkspaceScan, DepthLimit) {
  TempTree tree;
  std::string d32, d33;
  // One file sits 32 directories down and the other 33, which pins the limit from both sides.
  for (int i = 0; i < 32; ++i) d32 += "d/";
  d33 = d32 + "d/";
  tree.write(d32 + "in.kiv", "");
  tree.write(d33 + "out.kiv", "");
  EXPECT_EQ(scan(tree), (std::vector<std::string>{d32 + "in.kiv"}));
}

TEST(WorkspaceScan, SymlinkLoopsEndAndEachDirectoryIsListedOnce) {
  TempTree tree;
  tree.write("a.kiv", "");
  tree.write("sub/b.kiv", "");
  tree.link(tree.root(), "sub/up");  // back to the root
  tree.link(tree.root(), "again");   // a second way back
  tree.link(tree.path("sub"), "side");
  auto found = scan(tree);
  EXPECT_EQ(found.size(), 2u);
  // Only a.kiv is checked by its path, since b.kiv may be reached first through sub or through a
  // link such as side.
  EXPECT_TRUE(std::count(found.begin(), found.end(), "a.kiv"));
}

TEST(WorkspaceIndex, ExportsImportsAndTypeDeclarations) {
  TempTree tree;
  tree.write("b.kiv", "export val b = 1\n");
  std::string text =
      "import { a, b as c } from \"std/io\"\n"
      "import { b } from \"b\"\n"
      "export val plain = 1\n"
      "export val { x, y } = point\n"
      "val hidden = 2\n"
      "export var counter = 0\n"
      "type Local = Int32\n"
      "export type Shared = String\n";
  IndexedModule m = parse_exports(text, tree.root());
  // All ASCII, so byte positions are character positions.
  auto at = [&](const std::string& needle, std::size_t skip = 0) {
    uint32_t start = uint32_t(text.find(needle) + skip);
    return Span{0, start, uint32_t(start + needle.size() - skip)};
  };
  EXPECT_FALSE(m.is_std);
  EXPECT_EQ(m.text, text);
  // A plain name is marked by its own span, a type by its keyword. The destructured x and y are
  // not expected among the exports.
  std::vector<IndexedName> exports = {
      {"plain", at("plain")}, {"counter", at("counter")}, {"Shared", at("type Shared", 0)}};
  // Searching for "type" alone would find the one before Local, so the needle includes the name
  // and the end is cut back here.
  exports[2].span.end = exports[2].span.start + 4;  // the `type` keyword
  EXPECT_EQ(m.exports, exports);
  std::vector<IndexedName> types = {{"Local", at("type")}, exports[2]};
  EXPECT_EQ(m.type_declarations, types);
  // Each binding has its own entry with the span of the whole import, so the first two spans are
  // equal. "std/io" stays as written, while "b" becomes the file's full path.
  std::vector<IndexedImport> imports = {
      {"std/io", "a", "a", at("import { a, b as c } from \"std/io\"")},
      {"std/io", "b", "c", at("import { a, b as c } from \"std/io\"")},
      {tree.path("b.kiv"), "b", "b", at("import { b } from \"b\"")},
  };
  EXPECT_EQ(m.imports, imports);
}

TEST(WorkspaceIndex, RebuildAndImporters) {
  TempTree tree;
  tree.write("a.kiv", "import { b } from \"b\"\nimport { b } from \"./b\"\n");
  tree.write("b.kiv", "import { c } from \"lib/c\"\nexport val b = 1\n");
  tree.write("lib/c.kiv", "export val c = 1\nimport { a } from \"../a\"\n");
  tree.write("self.kiv", "import { s } from \"self\"\n");
  ModuleIndex index;
  rebuild_index(index, std::nullopt);
  EXPECT_EQ(index.size(), std_module_count);
  for (auto path : STD_MODULES) EXPECT_TRUE(index.at(std::string(path)).is_std) << path;

  rebuild_index(index, tree.root());
  EXPECT_EQ(index.size(), std_module_count + 4);
  EXPECT_FALSE(index.at(tree.path("b.kiv")).is_std);
  auto importers = [&](const std::string& rel) {
    auto keys = importers_of(index, tree.path(rel));
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  EXPECT_EQ(importers("lib/c.kiv"), (std::vector<std::string>{tree.path("b.kiv")}));  // direct importers only
  EXPECT_EQ(importers("b.kiv"), (std::vector<std::string>{tree.path("a.kiv")}));      // counted once
  // A module that imports itself is not listed as its own importer.
  EXPECT_EQ(importers("self.kiv"), std::vector<std::string>{});
  EXPECT_EQ(importers("a.kiv"), (std::vector<std::string>{tree.path("lib/c.kiv")}));

  // Re-indexing replaces one entry.
  index_document(index, tree.path("b.kiv"), "export val other = 2\n");
  EXPECT_EQ(index.at(tree.path("b.kiv")).exports[0].name, "other");
  // The new text of b.kiv no longer imports lib/c, so the old import must be gone too.
  EXPECT_EQ(importers("lib/c.kiv"), std::vector<std::string>{});
}

TEST(WorkspaceIndex, OpenImporters) {
  TempTree tree;
  tree.write("a.kiv", "");
  std::vector<std::pair<std::string, std::string>> docs = {
      {"file://" + tree.path("a.kiv"), "A"},
      {"file://" + tree.path("b.kiv"), "B"},
      {"untitled:Untitled-1", "U"},
  };
  // b.kiv is in the importer list and open, but it is the document being asked about, so only
  // a.kiv remains.
  auto found = open_importers(docs, "file://" + tree.path("b.kiv"), {tree.path("a.kiv"), tree.path("b.kiv")});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].second, "A");
}

}  // namespace
}  // namespace kiv::lsp
