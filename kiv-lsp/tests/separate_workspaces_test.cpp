// Two servers in one process, each on its own workspace: a module of the same
// relative name exports different things in each, and neither server sees the
// other's files, index or changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lsp_session.hpp"

namespace kiv::lsp {
namespace {

using testing::position_params;
using testing::Session;
using testing::TempTree;

std::vector<std::string> messages(const Json& diagnostics) {
  std::vector<std::string> out;
  for (const auto& d : diagnostics) out.push_back(d["message"]);
  return out;
}

std::vector<std::string> labels(const Json& completion) {
  std::vector<std::string> out;
  for (const auto& item : completion) out.push_back(item["label"]);
  return out;
}

bool offers(const std::vector<std::string>& labels, const std::string& label) {
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

std::vector<std::string> symbol_uris(const Json& symbols) {
  std::vector<std::string> out;
  for (const auto& s : symbols) out.push_back(s["location"]["uri"]);
  return out;
}

// A workspace whose lib.kiv exports `name`, written before its server indexes it.
struct Files {
  explicit Files(const std::string& name) {
    tree.write("lib.kiv", "export val " + name + " = 1\n");
    tree.write("main.kiv", "");
  }
  TempTree tree;
};

struct Server : Files {
  explicit Server(const std::string& name) : Files(name) {}
  std::string uri(const std::string& rel) const { return Session::uri_of(tree.path(rel)); }

  Session session{tree};
};

TEST(SeparateWorkspaces, EachServerSeesOnlyItsOwnWorkspace) {
  Server a("alpha"), b("beta");
  const std::string uses_alpha = "import { alpha } from \"./lib\"\nval x = alpha\n";
  const std::string missing = "module \"./lib\" has no export `alpha`";

  // The same text checks against each server's own lib.kiv; a document with no file
  // resolves its imports against its own server's root.
  for (std::string rel : {"main.kiv", "untitled:doc"}) {
    bool file = rel != "untitled:doc";
    EXPECT_EQ(messages(a.session.open(file ? a.uri(rel) : rel, uses_alpha)), std::vector<std::string>{}) << rel;
    std::vector<std::string> in_b = messages(b.session.open(file ? b.uri(rel) : rel, uses_alpha));
    ASSERT_FALSE(in_b.empty()) << rel;
    EXPECT_EQ(in_b.front(), missing) << rel;
  }

  // Definition leads into the server's own lib.kiv.
  Json found = a.session.result("textDocument/definition", position_params(a.uri("main.kiv"), 1, 9));
  EXPECT_EQ(found.value("uri", ""), a.uri("lib.kiv"));
  EXPECT_TRUE(b.session.result("textDocument/definition", position_params(b.uri("main.kiv"), 1, 9)).is_null());

  // Auto-import completion offers only the server's own exports.
  for (Server* server : {&a, &b}) {
    server->session.change(server->uri("main.kiv"), "val y = alph\nval z = bet\n");
    auto alph =
        labels(server->session.result("textDocument/completion", position_params(server->uri("main.kiv"), 0, 12)));
    auto bet =
        labels(server->session.result("textDocument/completion", position_params(server->uri("main.kiv"), 1, 11)));
    EXPECT_EQ(offers(alph, "alpha"), server == &a);
    EXPECT_EQ(offers(bet, "beta"), server == &b);
  }

  // Workspace symbols list each server's own files.
  EXPECT_EQ(symbol_uris(a.session.result("workspace/symbol", {{"query", "alpha"}})),
            std::vector<std::string>{a.uri("lib.kiv")});
  EXPECT_EQ(symbol_uris(b.session.result("workspace/symbol", {{"query", "alpha"}})), std::vector<std::string>{});
}

TEST(SeparateWorkspaces, AChangeInOneServerLeavesTheOtherAlone) {
  Server a("alpha"), b("alpha");
  const std::string uses_gamma = "import { gamma } from \"./lib\"\nval x = gamma\n";
  ASSERT_FALSE(messages(a.session.open(a.uri("main.kiv"), uses_gamma)).empty());
  ASSERT_FALSE(messages(b.session.open(b.uri("main.kiv"), uses_gamma)).empty());

  // a's editor adds the export: a's index follows, b's does not.
  a.session.open(a.uri("lib.kiv"), "export val alpha = 1\nexport val gamma = 2\n");
  EXPECT_EQ(symbol_uris(a.session.result("workspace/symbol", {{"query", "gamma"}})),
            std::vector<std::string>{a.uri("lib.kiv")});
  EXPECT_EQ(symbol_uris(b.session.result("workspace/symbol", {{"query", "gamma"}})), std::vector<std::string>{});

  // Saved in a's tree: a's importer checks against it, b's still reads its own file.
  a.tree.write("lib.kiv", "export val alpha = 1\nexport val gamma = 2\n");
  EXPECT_EQ(messages(a.session.change(a.uri("main.kiv"), uses_gamma + "\n")), std::vector<std::string>{});
  EXPECT_FALSE(messages(b.session.change(b.uri("main.kiv"), uses_gamma + "\n")).empty());
}

}  // namespace
}  // namespace kiv::lsp
