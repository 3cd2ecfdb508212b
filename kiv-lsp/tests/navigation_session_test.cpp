// Navigation requests through the protocol: what the handlers answer for
// documents that are not open, URIs of other schemes and positions past the end.
#include <gtest/gtest.h>

#include "lsp_session.hpp"

namespace kiv::lsp {
namespace {

using testing::position_params;
using testing::Session;
using testing::TempTree;

// Every navigation method with what it needs besides the document and position.
const std::vector<std::pair<std::string, Json>>& navigation_methods() {
  static const std::vector<std::pair<std::string, Json>> methods = {
      {"textDocument/hover", Json::object()},
      {"textDocument/definition", Json::object()},
      {"textDocument/typeDefinition", Json::object()},
      {"textDocument/references", {{"context", {{"includeDeclaration", true}}}}},
      {"textDocument/documentHighlight", Json::object()},
      {"textDocument/documentSymbol", Json::object()},
      {"textDocument/rename", {{"newName", "k"}}},
  };
  return methods;
}

TEST(NavigationRequests, ADocumentThatIsNotOpenGetsNull) {
  TempTree tree;
  tree.write("a.kiv", "export val a = 1\nval b = a\n");
  Session s(tree);
  // Indexed from disk, but never opened.
  std::string uri = Session::uri_of(tree.path("a.kiv"));
  for (const auto& [method, extra] : navigation_methods()) {
    Json params = position_params(uri, 1, 8);
    params.update(extra);
    Json reply = s.call(method, params);
    EXPECT_FALSE(reply.contains("error")) << method << " " << reply;
    EXPECT_TRUE(reply.contains("result") && reply["result"].is_null()) << method << " " << reply;
  }
}

TEST(NavigationRequests, PositionsPastTheEndAndOtherSchemes) {
  TempTree tree;
  Session s(tree);
  std::string uri = "untitled:Untitled-1";
  s.open(uri, "export val n = 1\nval m = n");
  struct Case {
    uint32_t line, character;
  };
  // Past the end of the last line and past the last line clamp to the end of the text,
  // where the use of n ends.
  for (Case c : {Case{1, 9999}, Case{42, 3}, Case{4294967295u, 4294967295u}}) {
    for (const auto& [method, extra] : navigation_methods()) {
      Json params = position_params(uri, c.line, c.character);
      params.update(extra);
      Json reply = s.call(method, params);
      EXPECT_FALSE(reply.contains("error")) << method << " " << reply;
      // The index knows no types of an untitled document.
      bool answers = method != "textDocument/typeDefinition";
      EXPECT_EQ(!reply["result"].is_null(), answers) << method << " at " << c.line << ":" << c.character;
    }
  }
  // An exported name of an untitled document renames inside that document only.
  Json params = position_params(uri, 1, 8);
  params["newName"] = "k";
  Json edit = s.result("textDocument/rename", params);
  EXPECT_EQ(edit, Json::parse(R"({"changes": {"untitled:Untitled-1": [
      {"range": {"start": {"line": 0, "character": 11}, "end": {"line": 0, "character": 12}}, "newText": "k"},
      {"range": {"start": {"line": 1, "character": 8}, "end": {"line": 1, "character": 9}}, "newText": "k"}]}})"));
  // Workspace symbols answer an array even when nothing matches.
  EXPECT_EQ(s.result("workspace/symbol", {{"query", "zzz"}}), Json::array());
}

TEST(NavigationRequests, ARefusedRenameIsAnErrorReply) {
  TempTree tree;
  tree.write("a.kiv", "export val total = 1\n");
  tree.write("b.kiv", "import { total } from \"./a\"\nval f = (n: Int32) => n + total\n");
  Session s(tree);
  std::string a = Session::uri_of(tree.path("a.kiv"));
  s.open(a, "export val total = 1\n");
  struct Case {
    std::string new_name;
    int code;
    std::string message;
  };
  std::vector<Case> cases = {
      {"not valid", -32602, "'not valid' is not a valid name"},
      {"9lives", -32602, "'9lives' is not a valid name: it starts with a digit"},
      {"n", -32803, "Renaming would break " + tree.path("b.kiv") + ": line 2: "},
  };
  for (const auto& c : cases) {
    Json params = position_params(a, 0, 12);
    params["newName"] = c.new_name;
    Json reply = s.call("textDocument/rename", params);
    ASSERT_TRUE(reply.contains("error")) << reply;
    EXPECT_EQ(reply["error"]["code"], c.code) << c.new_name;
    EXPECT_TRUE(reply["error"]["message"].get<std::string>().starts_with(c.message)) << reply;
  }
  Json same = position_params(a, 0, 12);
  same["newName"] = "total";
  EXPECT_EQ(s.result("textDocument/rename", same), Json::parse(R"({"changes": {}})"));
}

}  // namespace
}  // namespace kiv::lsp
