// Edits and locations in files that are not open follow the files on disk, as an
// editor applies them there: not a closed buffer's unsaved text, not a text the
// index read before the file changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "lsp_session.hpp"

namespace kiv::lsp {
namespace {

using testing::position_params;
using testing::Session;
using testing::TempTree;

const std::string a_text = "export val add = (x: Int32, y: Int32): Int32 => x + y\n";
const std::string b_text = "import { add } from \"./a\"\nval s = add(1, 2)\n";
const std::string two_comments = "// one\n// two\n";

// The lines of the ranges in `uri`, from a rename's changes or a list of locations.
std::multiset<int> lines_in(const Json& ranges) {
  std::multiset<int> out;
  for (const auto& r : ranges) out.insert(r["range"]["start"]["line"].get<int>());
  return out;
}

std::multiset<int> reference_lines(const Json& locations, const std::string& uri) {
  Json in_uri = Json::array();
  for (const auto& l : locations)
    if (l["uri"] == uri) in_uri.push_back(l);
  return lines_in(in_uri);
}

TEST(ClosedFiles, RenameAndReferencesUseTheTextOnDisk) {
  struct Case {
    const char* name;
    // Run with a.kiv open; b.kiv is closed afterwards.
    std::function<void(Session&, const TempTree&, const std::string& b_uri)> setup;
    std::multiset<int> lines;  // of b.kiv's edits and references
  };
  const Case cases[] = {
      {"a buffer closed without saving",
       [](Session& s, const TempTree&, const std::string& b_uri) {
         s.open(b_uri, b_text);
         s.change(b_uri, two_comments + b_text);
         s.peer.notify("textDocument/didClose", {{"textDocument", {{"uri", b_uri}}}});
       },
       {0, 1}},
      {"a file changed on disk while closed",
       [](Session&, const TempTree& tree, const std::string&) { tree.write("b.kiv", two_comments + b_text); },
       {2, 3}},
      {"a file changed on disk after its buffer was closed",
       [](Session& s, const TempTree& tree, const std::string& b_uri) {
         s.open(b_uri, b_text);
         s.peer.notify("textDocument/didClose", {{"textDocument", {{"uri", b_uri}}}});
         s.sync();
         tree.write("b.kiv", two_comments + b_text);
       },
       {2, 3}},
      {"a file deleted while closed",
       [](Session&, const TempTree& tree, const std::string&) { std::filesystem::remove(tree.path("b.kiv")); },
       {}},
  };
  for (const auto& c : cases) {
    TempTree tree;
    tree.write("a.kiv", a_text);
    tree.write("b.kiv", b_text);
    Session s(tree);
    std::string a_uri = Session::uri_of(tree.path("a.kiv"));
    std::string b_uri = Session::uri_of(tree.path("b.kiv"));
    s.open(a_uri, a_text);
    c.setup(s, tree, b_uri);

    Json rename = position_params(a_uri, 0, 11);
    rename["newName"] = "plus";
    Json edit = s.result("textDocument/rename", rename);
    ASSERT_TRUE(edit.contains("changes")) << c.name << " " << edit;
    EXPECT_EQ(lines_in(edit["changes"].value(b_uri, Json::array())), c.lines) << c.name;
    EXPECT_EQ(lines_in(edit["changes"][a_uri]), std::multiset<int>{0}) << c.name;

    Json references = position_params(a_uri, 0, 11);
    references["context"] = {{"includeDeclaration", false}};
    EXPECT_EQ(reference_lines(s.result("textDocument/references", references), b_uri), c.lines) << c.name;
  }
}

}  // namespace
}  // namespace kiv::lsp
