/*
 * Checks which import paths of a text become links, and that each link covers just the path and
 * targets a file URI under the given directory.
 */
#include <gtest/gtest.h>

#include "kiv/lsp/document_links.hpp"
#include "temp_tree.hpp"

namespace kiv::lsp {
namespace {

using testing::TempTree;

TEST(DocumentLinks, RelativeImportsOfExistingFilesOnly) {
  TempTree tree;
  tree.write("util.kiv", "export val tool = 1\n");
  tree.write("std/fs.kiv", "");
  tree.write("lib.kiv", "");
  tree.mkdir("dir.kiv");
  std::string text =
      "import { tool } from \"./util\"\n"      // linked
      "import { x } from \"./missing\"\n"      // no file
      "import { readFile } from \"std/fs\"\n"  // standard library, even with a file of that name
      "import { y } from \"dir\"\n"            // a directory
      "import {\n  z\n} from\n  \"./util\"\n"  // path not on the first line
      "import foreign \"lib\"\n  val f: (Int32) => Int32\n";
  auto links = document_links(text, tree.root());
  ASSERT_EQ(links.size(), 2u);
  // The range leaves out the quotes: the opening one is at character 21, so `./util` runs from 22
  // to 28.
  EXPECT_EQ(links[0].range, (Range{{0, 22}, {0, 28}}));
  EXPECT_EQ(links[0].target, "file://" + tree.path("util.kiv"));
  EXPECT_EQ(links[1].range, (Range{{8, 16}, {8, 19}}));
  EXPECT_EQ(links[1].target, "file://" + tree.path("lib.kiv"));
}

TEST(DocumentLinks, NoDirectoryOrNoStatementsGiveNothing) {
  EXPECT_TRUE(document_links("import { a } from \"./a\"\n", std::nullopt).empty());
  EXPECT_TRUE(document_links("", "/").empty());
}

}  // namespace
}  // namespace kiv::lsp
