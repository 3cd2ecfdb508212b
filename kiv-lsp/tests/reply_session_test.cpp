// A recorded editor session through the whole server: every message it writes,
// replies of every method and published diagnostics, must be exactly the text
// that dumping the same value's DOM gives.
#include <gtest/gtest.h>

#include <algorithm>

#include "lsp_session.hpp"

namespace kiv::lsp {
namespace {

using testing::Session;
using testing::TempTree;

// Keeps the text of every message the server writes.
class RecordedSession {
 public:
  explicit RecordedSession(const TempTree& tree) : s(tree) {}

  // Sends a request and reads on until its reply arrives; messages that come in between are
  // skipped, but next() has already recorded them. A request from the server may carry the same
  // id, so a message with a method is not taken for the reply. An error reply has no result member
  // and comes back as null.
  Json request(const std::string& method, Json params) {
    int id = next_id_++;
    s.peer.request(id, method, std::move(params));
    for (;;) {
      Json m = next();
      if (m.is_null() || (m.value("id", -1) == id && !m.contains("method"))) return m.value("result", Json());
    }
  }
  // Opens a document and waits for the first diagnostics published for that uri, passing over
  // those for other documents. If the stream ends first the result is null, which the caller can
  // tell from an empty list of diagnostics.
  Json open(const std::string& uri, const std::string& text) {
    s.peer.notify("textDocument/didOpen",
                  {{"textDocument", {{"uri", uri}, {"languageId", "kiv"}, {"version", 1}, {"text", text}}}});
    for (;;) {
      Json m = next();
      if (m.is_null()) return m;
      if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri)
        return m["params"]["diagnostics"];
    }
  }

  std::vector<std::string> bodies;

 private:
  // Both read loops go through here, so bodies gets the raw text in the order it was read. The
  // text has to be kept before parsing, because a parsed value no longer shows how it was written.
  Json next() {
    auto body = s.peer.read_body();
    if (!body) return nullptr;
    bodies.push_back(*body);
    return Json::parse(*body);
  }
  Session s;
  int next_id_ = 1000;
};

// Line and character count from 0, as in the protocol: in main.kiv, (9, 7) lies in shout and (9,
// 13) in who, both in the line print(shout(who)). Adding or removing a line in that text shifts
// the positions used below.
Json at(const std::string& uri, uint32_t line, uint32_t character) {
  return {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
}

TEST(ReplySession, EveryMessageIsTheTextItsDomDumps) {
  TempTree tree;
  // This file is never opened in the session; main.kiv reaches it through its relative import, so
  // it has to exist on disk.
  tree.write("lib/util.kiv",
             "// Says h\xC3\xA9llo; \"quoted\"\ttabbed.\n"
             "export val helper = (name: String) => \"h\xC3\xA9 ${name}\"\n"
             "export type Point = { \"x\": Int32, \"y\": Int32 }\n");
  // Quotes, an escaped tab, a two-byte letter and a four-byte emoji give the writer something to
  // escape or pass through. totl is not defined anywhere, so the diagnostics cannot be empty.
  const std::string main_text =
      "import { helper } from \"../lib/util\"\n"
      "import { print } from \"std/io\"\n"
      "import { trim } from \"std/string\"\n"
      "import { test } from \"std/test\"\n"
      "\n"
      "// The total, \"counted\".\n"
      "val total = 3\n"
      "val who = \"w\xC3\xB6rld\\t\\\"q\\\" \xF0\x9F\x98\x80\"\n"
      "val shout = (name: String) => helper(name)\n"
      "print(shout(who))\n"
      "val oops: Int32 = totl\n"
      "test(\"adds\", () => [])\n";
  std::string main_uri = Session::uri_of(tree.write("app/main.kiv", main_text));
  std::string other_uri = Session::uri_of(tree.write("app/other.kiv", "val n = 1\nhel\n"));

  RecordedSession r(tree);
  Json diagnostics = r.open(main_uri, main_text);
  ASSERT_TRUE(diagnostics.is_array());
  EXPECT_FALSE(diagnostics.empty());
  r.open(other_uri, "val n = 1\nhel\n");

  Json doc = {{"textDocument", {{"uri", main_uri}}}};
  Json whole = {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 20}, {"character", 0}}}};
  // The two completions are requested ahead of the table because their items are needed to build
  // the resolve calls.
  Json completion = r.request("textDocument/completion", at(main_uri, 8, 37));
  Json imported = r.request("textDocument/completion", at(other_uri, 1, 3));
  struct Call {
    std::string method;
    Json params;
    // False for the rows that must give null: the type definition of helper, which is a function,
    // and a hover in a document that was never opened.
    bool answers = true;  // not null
  };
  std::vector<Call> calls = {
      {"textDocument/semanticTokens/full", doc},
      {"textDocument/inlayHint", {{"textDocument", doc["textDocument"]}, {"range", whole}}},
      {"textDocument/hover", at(main_uri, 8, 32)},
      {"textDocument/hover", at(main_uri, 9, 13)},
      {"textDocument/definition", at(main_uri, 9, 7)},
      {"textDocument/typeDefinition", at(main_uri, 8, 32), false},
      {"textDocument/references",
       [&] {
         Json p = at(main_uri, 9, 7);
         p["context"] = {{"includeDeclaration", true}};
         return p;
       }()},
      {"textDocument/documentHighlight", at(main_uri, 9, 13)},
      {"textDocument/documentSymbol", doc},
      {"textDocument/rename",
       [&] {
         Json p = at(main_uri, 9, 7);
         p["newName"] = "yell";
         return p;
       }()},
      {"workspace/symbol", {{"query", ""}}},
      {"textDocument/foldingRange", doc},
      {"textDocument/selectionRange",
       {{"textDocument", doc["textDocument"]},
        {"positions", {{{"line", 8}, {"character", 33}}, {{"line", 9}, {"character", 2}}}}}},
      {"textDocument/signatureHelp", at(main_uri, 9, 12)},
      {"textDocument/codeAction",
       {{"textDocument", doc["textDocument"]},
        {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 11}, {"character", 0}}}}},
        {"context", {{"diagnostics", diagnostics}}}}},
      {"textDocument/codeLens", doc},
      {"textDocument/documentLink", doc},
      {"textDocument/formatting", doc},
      {"textDocument/hover", at("file:///not/open.kiv", 0, 0), false},
  };
  // Resolving takes an item as the server sent it, so the first item of each list goes back
  // unchanged.
  for (const Json* list : {&completion, &imported})
    if (list->is_array() && !list->empty()) calls.push_back({"completionItem/resolve", (*list)[0]});
  for (const auto& c : calls) {
    Json result = r.request(c.method, c.params);
    EXPECT_EQ(result.is_null(), !c.answers) << c.method << " " << c.params;
  }
  ASSERT_TRUE(completion.is_array());
  EXPECT_FALSE(completion.empty());
  ASSERT_TRUE(imported.is_array());
  // other.kiv does not import helper, so some candidate for "hel" must carry the extra edit that
  // adds the import.
  EXPECT_TRUE(std::any_of(imported.begin(), imported.end(), [](const Json& item) {
    return item.contains("additionalTextEdits");
  })) << imported;

  // Comparing text also catches differences in member order, spacing and escapes, which comparing
  // parsed values would miss. This has to come last, when bodies holds the replies to all the
  // calls above.
  for (const auto& body : r.bodies) EXPECT_EQ(body, jsonrpc::dump_json(Json::parse(body)));
}

}  // namespace
}  // namespace kiv::lsp
