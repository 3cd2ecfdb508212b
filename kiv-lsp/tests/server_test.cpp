/*
 * Drives a whole server through a client session and checks both its replies and the state it
 * keeps. Requests go through `call` or `result`, which hand back the answer; notifications have no
 * reply, so the tests call `sync` before they look at the backend. The cases cover the flags set
 * by initialization and configuration, the advertised capabilities, document synchronization,
 * member completion, and the workspace index as files are opened and closed.
 */
#include <gtest/gtest.h>

#include "kiv/lsp/workspace_index.hpp"
#include "lsp_session.hpp"

namespace kiv::lsp {
namespace {

using testing::Session;
using testing::TempTree;

std::size_t index_size(const Session& s) {
  // Only the count leaves the callback, so no reference to the index is kept after the read ends.
  return s.backend.workspace.read_index([](const ModuleIndex& index) { return index.size(); });
}

// The starting values that later cases fall back on: snippets are off until a client declares
// support, while both kinds of inlay hint are on until they are switched off.
TEST(Server, FlagsBeforeInitialize) {
  Session s;
  EXPECT_FALSE(s.backend.snippet_support);
  EXPECT_TRUE(s.backend.inlay_variable_types);
  EXPECT_TRUE(s.backend.inlay_parameter_types);
}

TEST(Server, InitializationOptionsAndSnippets) {
  struct Case {
    Json params;
    bool snippets, variables, parameters;
  };
  Json snippets = {{"textDocument", {{"completion", {{"completionItem", {{"snippetSupport", true}}}}}}}};
  // Each option stands alone and counts only if it is a boolean. `variableTypes: false` turns off
  // that hint and leaves the other on, the string "no" changes nothing, and a null
  // `snippetSupport` is the same as no support.
  std::vector<Case> cases = {
      {{{"capabilities", snippets}}, true, true, true},
      {{{"capabilities", Json::object()}, {"initializationOptions", {{"inlayHints", {{"variableTypes", false}}}}}},
       false,
       false,
       true},
      {{{"capabilities", Json::object()}, {"initializationOptions", {{"inlayHints", {{"variableTypes", "no"}}}}}},
       false,
       true,
       true},
      {{{"capabilities", {{"textDocument", {{"completion", {{"completionItem", {{"snippetSupport", nullptr}}}}}}}}},
        {"initializationOptions", {{"inlayHints", {{"parameterTypes", false}}}}}},
       false,
       true,
       false},
  };
  for (auto& c : cases) {
    // A new session for each case, so the flags start from their defaults and not from what the
    // previous case set.
    Session s;
    EXPECT_TRUE(s.call("initialize", c.params).contains("result"));
    EXPECT_EQ(s.backend.snippet_support, c.snippets) << c.params;
    EXPECT_EQ(s.backend.inlay_variable_types, c.variables) << c.params;
    EXPECT_EQ(s.backend.inlay_parameter_types, c.parameters) << c.params;
  }
}

TEST(Server, ConfigurationChanges) {
  struct Case {
    Json settings;
    bool variables, parameters;
  };
  // The hints may sit at the top level of the settings or under `kiv`. When both are there the top
  // level wins, even if empty: the second case ignores the `false` under `kiv` and expects both
  // hints on. Null settings and a number in place of a boolean give the default, true.
  std::vector<Case> cases = {
      {{{"kiv", {{"inlayHints", {{"parameterTypes", false}}}}}}, true, false},
      {{{"inlayHints", Json::object()}, {"kiv", {{"inlayHints", {{"parameterTypes", false}}}}}}, true, true},
      {{{"inlayHints", {{"variableTypes", false}, {"parameterTypes", false}}}}, false, false},
      {nullptr, true, true},
      {{{"inlayHints", {{"variableTypes", 0}}}}, true, true},
  };
  Session s;
  s.call("initialize", {{"capabilities", Json::object()}});
  for (auto& c : cases) {
    // One session serves all the cases, so both flags are first set to the opposite of what is
    // expected. A handler that left them alone would then fail: for null settings both start false
    // and must come back true, which shows that a missing option is reset and does not keep its
    // last value.
    s.backend.inlay_variable_types = !c.variables;
    s.backend.inlay_parameter_types = !c.parameters;
    s.peer.notify("workspace/didChangeConfiguration", {{"settings", c.settings}});
    s.sync();
    EXPECT_EQ(s.backend.inlay_variable_types, c.variables) << c.settings;
    EXPECT_EQ(s.backend.inlay_parameter_types, c.parameters) << c.settings;
  }
}

// The initialize reply as the client reads it, byte for byte.
TEST(Server, InitializeReplyText) {
  Session s;
  Json reply = s.call("initialize", {{"capabilities", Json::object()}});
  // Object keys are in sorted order here, so a new capability belongs at its alphabetical place.
  // The order inside `tokenTypes` matters in another way: semantic tokens carry an index into that
  // list.
  EXPECT_EQ(reply["result"].dump(),
            R"({"capabilities":{"codeActionProvider":{"codeActionKinds":["quickfix","source.organizeImports"],)"
            R"("resolveProvider":false},"codeLensProvider":{"resolveProvider":false},"completionProvider":)"
            R"({"resolveProvider":true,"triggerCharacters":["."," ","\"","/"]},"definitionProvider":true,)"
            R"("documentFormattingProvider":true,"documentHighlightProvider":true,"documentLinkProvider":)"
            R"({"resolveProvider":false},"documentSymbolProvider":true,"foldingRangeProvider":true,)"
            R"("hoverProvider":true,"inlayHintProvider":true,"referencesProvider":true,"renameProvider":true,)"
            R"("selectionRangeProvider":true,"semanticTokensProvider":{"full":true,"legend":{"tokenModifiers":[],)"
            R"("tokenTypes":["variable","parameter","function","type","namespace"]},"range":false},)"
            R"("signatureHelpProvider":{"retriggerCharacters":[","],"triggerCharacters":["(",","]},)"
            R"("textDocumentSync":1,"typeDefinitionProvider":true,"workspaceSymbolProvider":true},)"
            R"("serverInfo":{"name":"kiv-lsp","version":"1.1.0"}})");
}

// A notification whose params do not say what to change is let go of: the document
// keeps its text and the server goes on answering.
TEST(Server, SyncNotificationsWithOddParamsChangeNothing) {
  Session s;
  s.call("initialize", {{"capabilities", Json::object()}});
  s.peer.notify("initialized");
  const std::string uri = "untitled:doc", text = "val a = 1\n";
  s.open(uri, text);
  Json range = {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 1}}}};
  // None of these gives a usable URI together with a usable text. The last but one has a good
  // first change, but its final change holds only a range, so the earlier text must not be applied
  // either.
  std::vector<Json> odd = {
      nullptr,
      Json::array({1, 2}),
      {{"textDocument", "untitled:doc"}},
      {{"textDocument", {{"uri", 5}, {"text", "val b = 2\n"}}}, {"text", "val b = 2\n"}},
      {{"textDocument", {{"uri", uri}}}},
      {{"textDocument", {{"uri", uri}}}, {"contentChanges", "val c = 3\n"}},
      {{"textDocument", {{"uri", uri}}}, {"contentChanges", Json::array()}},
      {{"textDocument", {{"uri", uri}}}, {"contentChanges", {{{"text", "val d = 4\n"}}, {{"range", range}}}}},
      {{"textDocument", {{"uri", uri}, {"text", 7}}}, {"text", Json::array()}},
  };
  for (const char* method : {"textDocument/didOpen", "textDocument/didChange", "textDocument/didSave"}) {
    for (const Json& params : odd) {
      s.peer.notify(method, params);
      // Syncing after each notification ties a failure to the params that caused it, and also
      // shows that the server still answers.
      s.sync();
      EXPECT_EQ(s.backend.documents.get(uri), text) << method << " " << params;
    }
  }
  // A close that names no valid URI must leave the open document in place.
  for (const Json& params : {Json(nullptr), Json{{"textDocument", {{"uri", 5}}}}}) {
    s.peer.notify("textDocument/didClose", params);
    s.sync();
    EXPECT_EQ(s.backend.documents.get(uri), text) << params;
  }
  // The last change's text is the document's, whatever came before it.
  s.change(uri, "val e = 5\n");
  EXPECT_EQ(s.backend.documents.get(uri), "val e = 5\n");
}

// Member completion reaches the server's own prelude.
TEST(Server, MemberCompletionOffersThePrelude) {
  Session s;
  s.call("initialize", {{"capabilities", Json::object()}});
  s.peer.notify("initialized");
  s.open("untitled:doc", "val s = \"a\"\nval r = s.trimS");
  // Character 15 is the end of the second line, just after `trimS`. The document imports nothing,
  // so the one match has to come from the standard library, and its detail names the module.
  Json items = s.result("textDocument/completion", testing::position_params("untitled:doc", 1, 15));
  ASSERT_EQ(items.size(), 1u) << items;
  EXPECT_EQ(items[0]["label"], "trimStart");
  EXPECT_EQ(items[0]["detail"], "(String) => String  (from std/string)");
}

TEST(Server, WorkspaceRootAndIndex) {
  // The tree is declared outside the blocks, so the sessions below share its files while each
  // builds its own index.
  TempTree tree;
  tree.write("a.kiv", "export val a = 1\n");
  {
    // rootPath alone is never read: only the standard library is indexed.
    Session s;
    s.call("initialize", {{"capabilities", Json::object()}, {"rootUri", nullptr}, {"rootPath", tree.root()}});
    EXPECT_EQ(index_size(s), 36u);
  }
  {
    Session s;
    s.call("initialize", {{"capabilities", Json::object()},
                          {"rootUri", nullptr},
                          {"workspaceFolders", {{{"uri", Session::uri_of(tree.root())}, {"name", "w"}}}}});
    // The 36 standard library modules plus `a.kiv`. Adding or removing a library module changes
    // this count and the one above.
    EXPECT_EQ(index_size(s), 37u);
    EXPECT_EQ(s.backend.workspace.root(), tree.root());
  }
  {
    // A closed document's entry is the file on disk again: the editor's last text is
    // let go of, and a buffer that was never saved leaves no entry.
    Session s;
    // Written before the server is initialized, so `c.kiv` is on disk when the workspace is
    // indexed, whereas `b.kiv` only ever exists as an editor buffer.
    tree.write("c.kiv", "export val c = 1\n");
    s.call("initialize", {{"capabilities", Json::object()}, {"rootUri", Session::uri_of(tree.root())}});
    std::string uri = Session::uri_of(tree.path("b.kiv"));
    std::string saved_uri = Session::uri_of(tree.path("c.kiv"));
    // Both documents are opened with text that exports `b`, which differs from what `c.kiv` holds
    // on disk.
    for (const auto& u : {uri, saved_uri}) {
      s.peer.notify(
          "textDocument/didOpen",
          {{"textDocument", {{"uri", u}, {"languageId", "kiv"}, {"version", 1}, {"text", "export val b = 2\n"}}}});
      s.peer.notify("textDocument/didClose", {{"textDocument", {{"uri", u}}}});
    }
    s.sync();
    s.backend.workspace.read_index([&](const ModuleIndex& index) {
      EXPECT_FALSE(index.count(tree.path("b.kiv")));
      // Guards the `at` call below, which would throw if the entry were missing. The assertion
      // leaves only the lambda, so the check after it still runs.
      ASSERT_TRUE(index.count(tree.path("c.kiv")));
      // The name tells the two sources apart: `c` comes from the file, `b` would be the closed
      // buffer's text.
      EXPECT_EQ(index.at(tree.path("c.kiv")).exports.at(0).name, "c");
    });
    EXPECT_FALSE(s.backend.documents.get(uri));
  }
}

}  // namespace
}  // namespace kiv::lsp
