#include <gtest/gtest.h>

#include <map>

#include "completion_harness.hpp"
#include "kiv/lsp/completion_resolve.hpp"
#include "kiv/lsp/files.hpp"
#include "temp_tree.hpp"
#include "text_edits.hpp"

namespace kiv::lsp {
namespace {

using testing::applied;
using testing::CompletionFixture;
using testing::shown;
using Lines = std::vector<std::string>;

// A workspace of three modules; the document under test is app/main.kiv.
struct Workspace {
  testing::TempTree tree;
  CompletionFixture fx;
  std::string util, sibling, other;

  Workspace() {
    tree.write("lib/base.kiv", "export val unit = 1\n");
    util = tree.write("lib/util.kiv",
                      "import { unit } from \"./base\"\n"
                      "// Says hello.\n"
                      "// @param s whom to greet\n"
                      "export val helper = (s: String) => s\n"
                      "export val limit = unit\n"
                      "export val shared = 1\n");
    sibling = tree.write("app/sib.kiv", "export val sibling = () => 1\nexport val shared = \"s\"\n");
    other = tree.write("app/broken.kiv", "export val fragile: Int32 = \"no\"\n");
    for (const auto& path : {util, sibling, other, tree.path("lib/base.kiv")}) index(path);
    fx.dir = tree.path("app");
    fx.uri = "file://" + tree.path("app/main.kiv");
  }
  void index(const std::string& path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    index_document(fx.index, path, text);
  }
  std::vector<CompletionItem> complete(const std::string& fixture) { return fx.complete(fixture); }
};

TEST(CompletionWorkspace, AutoImportCandidates) {
  Workspace ws;
  auto items = ws.complete("hel^");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(shown(items[0]), "helper 3 : (String) => String  (from ../lib/util) | from ../lib/util => helper($0)/2");
  EXPECT_EQ(items[0].data->dump(), "{\"module\":\"../lib/util\",\"name\":\"helper\",\"owner\":\"" + ws.util +
                                       "\",\"uri\":\"" + ws.fx.uri + "\"}");
  EXPECT_EQ(shown(ws.complete("sib^")), Lines({"sibling 3 : () => Int32  (from sib) | from sib => sibling()$0/2"}));
  EXPECT_EQ(shown(ws.complete("fra^")), Lines({"fragile 12 : (from broken) | from broken"}));  // its check failed
  EXPECT_EQ(ws.complete("sha^").size(), 1u);  // exported by two modules: offered once
  // After a dot only functions whose first parameter takes the receiver, one argument supplied.
  EXPECT_EQ(shown(ws.complete("val s = \"x\"\ns.hel^")),
            Lines({"helper 3 : (String) => String  (from ../lib/util) | from ../lib/util => helper()$0/2"}));
  EXPECT_EQ(shown(ws.complete("val r = (1, 2).hel^")), Lines{});  // two Int32 arguments
  EXPECT_EQ(shown(ws.complete("val x: hel^")), Lines{});          // nothing in a type position
}

// The import path is the document's: one module offered to documents in two
// directories, and again to the first, is written from each one's own.
TEST(CompletionWorkspace, EachDocumentDirectoryWritesItsOwnImportPath) {
  Workspace ws;
  auto from_app = shown(ws.complete("hel^"));
  ws.fx.dir = ws.tree.path("lib");
  ws.fx.uri = "file://" + ws.tree.path("lib/main.kiv");
  EXPECT_EQ(shown(ws.complete("hel^")),
            Lines({"helper 3 : (String) => String  (from util) | from util => helper($0)/2"}));
  ws.fx.dir = ws.tree.path("app");
  ws.fx.uri = "file://" + ws.tree.path("app/main.kiv");
  EXPECT_EQ(shown(ws.complete("hel^")), from_app);
  EXPECT_EQ(from_app, Lines({"helper 3 : (String) => String  (from ../lib/util) | from ../lib/util => helper($0)/2"}));
}

TEST(CompletionWorkspace, NamesTheDocumentImportsAreNotOfferedAgain) {
  Workspace ws;
  std::string main = ws.tree.write("app/main.kiv", "import { helper } from \"../lib/util\"\nhel^");
  ws.index(main);
  auto items = ws.complete("import { helper } from \"../lib/util\"\nhel^");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(shown(items[0]), "helper 3 : (String) => String | from ../lib/util => helper($0)/2");
  EXPECT_FALSE(items[0].data->contains("module"));  // the imported name, not an auto-import
}

// Resolving the auto-import item of `name` in the document `text`.
CompletionItem resolved(Workspace& ws, const std::string& text, const std::string& name) {
  Analysis analysis = analyze(text, ws.fx.dir);
  auto offered = ws.complete(text + "\n" + name + "^");
  auto item = std::find_if(offered.begin(), offered.end(), [&](const auto& i) { return i.label == name; });
  EXPECT_NE(item, offered.end()) << name;
  if (item == offered.end()) return {};
  auto target = resolve_target(*item);
  EXPECT_TRUE(target);
  return completion_resolve(*item, *target, analysis,
                            [&](const std::function<void(const ModuleIndex&)>& f) { f(ws.fx.index); });
}

TEST(CompletionWorkspace, ResolveAddsTheImportAndTheDocumentation) {
  Workspace ws;
  struct Case {
    std::string what, text, expected;
  };
  std::vector<Case> cases = {
      {"a new statement below the imports", "import { a } from \"std/io\"\nimport { b } from \"std/fs\"\nval x = 1\n",
       "import { a } from \"std/io\"\nimport { b } from \"std/fs\"\nimport { helper } from \"../lib/util\"\nval x = "
       "1\n"},
      {"the name added to the module's import", "import { limit } from \"../lib/util\"\n",
       "import { limit, helper } from \"../lib/util\"\n"},
      {"no import yet", "val x = 1\n", "import { helper } from \"../lib/util\"\nval x = 1\n"},
  };
  for (const auto& c : cases) {
    CompletionItem item = resolved(ws, c.text, "helper");
    EXPECT_EQ(applied(c.text, item.additional_text_edits), c.expected) << c.what;
    ASSERT_TRUE(item.documentation) << c.what;
    auto& doc = std::get<MarkupContent>(*item.documentation);
    EXPECT_EQ(doc.kind, "markdown");
    EXPECT_NE(doc.value.find("Says hello."), std::string::npos) << doc.value;
  }
}

// A client that does not resolve additionalTextEdits gets the import edit in the
// completion reply; one that does gets it from resolve. Either way resolve leaves
// exactly that one edit, and the edited text checks.
TEST(CompletionWorkspace, ImportEditInTheReplyUnlessTheClientResolvesIt) {
  Workspace ws;
  ws.tree.write("app/main.kiv", "");
  const std::string text = "import { unit } from \"../lib/base\"\nval n = unit\n";
  const std::string imported =
      "import { unit } from \"../lib/base\"\nimport { helper } from \"../lib/util\"\n"
      "val n = unit\n";
  auto with_index = [&](const std::function<void(const ModuleIndex&)>& f) { f(ws.fx.index); };
  for (bool resolves : {false, true}) {
    ws.fx.resolves_edits = resolves;
    auto offered = ws.complete(text + "val s = hel^");
    ASSERT_EQ(offered.size(), 1u);
    CompletionItem item = offered[0];
    EXPECT_EQ(item.additional_text_edits.empty(), resolves) << resolves;
    if (!resolves) {
      EXPECT_EQ(applied(text, item.additional_text_edits), imported);
    }

    Analysis analysis = analyze(text, ws.fx.dir);
    CompletionItem done = completion_resolve(item, *resolve_target(item), analysis, with_index);
    ASSERT_EQ(done.additional_text_edits.size(), 1u) << resolves;
    EXPECT_EQ(applied(text, done.additional_text_edits), imported) << resolves;
    std::string written = applied(text, done.additional_text_edits) + "val s = helper(\"a\")\n";
    EXPECT_TRUE(analyze(written, ws.fx.dir).diagnostics.empty()) << written;
  }
  // A prelude function after a dot needs its import too; a name of the document needs none.
  ws.fx.resolves_edits = false;
  ws.fx.prelude = {{"trim", "std/string", "(String) => String"}};
  auto after_dot = ws.complete("val s = \"a\"\nval t = s.tr^");
  ASSERT_EQ(after_dot.size(), 1u);
  EXPECT_EQ(applied("val s = \"a\"\n", after_dot[0].additional_text_edits),
            "import { trim } from \"std/string\"\nval s = \"a\"\n");
  for (const auto& local : ws.complete(text + "val s = n^"))
    EXPECT_TRUE(local.additional_text_edits.empty()) << local.label;
}

TEST(CompletionWorkspace, ResolveOfLocalNamesAndMalformedData) {
  Workspace ws;
  std::string text = "// The answer.\nval answer = 42\n";
  Analysis analysis = analyze(text, ws.fx.dir);
  auto with_index = [&](const std::function<void(const ModuleIndex&)>& f) { f(ws.fx.index); };

  CompletionItem local;
  local.label = "answer";
  local.data = Json{{"uri", ws.fx.uri}, {"name", "answer"}};
  CompletionItem done = completion_resolve(local, *resolve_target(local), analysis, with_index);
  ASSERT_TRUE(done.documentation);
  EXPECT_EQ(std::get<MarkupContent>(*done.documentation).value, "The answer.");
  EXPECT_TRUE(done.additional_text_edits.empty());

  // A "module" that is not a string counts as absent: the local declaration is documented.
  CompletionItem odd = local;
  (*odd.data)["module"] = 7;
  ASSERT_TRUE(resolve_target(odd));
  EXPECT_FALSE(resolve_target(odd)->module);

  CompletionItem bare;
  bare.label = "x";
  EXPECT_FALSE(resolve_target(bare));
  bare.data = Json{{"uri", 3}, {"name", "x"}};
  EXPECT_FALSE(resolve_target(bare));
}

TEST(CompletionWorkspace, ModuleTypesAreReusedWhileNothingChanged) {
  Workspace ws;
  auto first = ws.complete("lim^");
  auto second = ws.complete("lim^");
  EXPECT_EQ(shown(first), shown(second));
  EXPECT_EQ(shown(first), Lines({"limit 12 : Int32  (from ../lib/util) | from ../lib/util"}));

  std::string text = ws.fx.index.at(ws.util).text;
  auto kept = ws.fx.types.of(ws.util, text, ws.tree.path("lib"));
  EXPECT_EQ(ws.fx.types.of(ws.util, text, ws.tree.path("lib")), kept);  // the same result, not recomputed

  // A file the module imports changes on disk: the types follow it.
  ws.tree.write("lib/base.kiv", "export val unit = \"one\"\n");
  EXPECT_NE(ws.fx.types.of(ws.util, text, ws.tree.path("lib")), kept);
  EXPECT_EQ(shown(ws.complete("lim^")), Lines({"limit 12 : String  (from ../lib/util) | from ../lib/util"}));
}

// One request looks at every module; after a file changes on disk only the modules
// that read it are computed again: the module itself and its importers.
TEST(CompletionWorkspace, ModuleTypesRedoOnlyWhatReadAChangedFile) {
  Workspace ws;
  std::string base = ws.tree.path("lib/base.kiv");
  auto types_of = [&](const std::string& key) {
    return ws.fx.types.of(key, ws.fx.index.at(key).text, *parent_dir(key));
  };
  std::map<std::string, std::shared_ptr<const NamedTypes>> before;
  {
    ModuleTypes::Batch batch(ws.fx.types);
    for (const auto& key : {ws.util, ws.sibling, ws.other, base}) before[key] = types_of(key);
  }
  ws.tree.write("lib/base.kiv", "export val unit = \"one\"\n");
  ws.index(base);
  ModuleTypes::Batch batch(ws.fx.types);
  EXPECT_NE(types_of(base), before[base]);
  EXPECT_NE(types_of(ws.util), before[ws.util]);
  EXPECT_EQ(types_of(ws.util)->at("limit"), "String");
  EXPECT_EQ(types_of(ws.sibling), before[ws.sibling]);
  EXPECT_EQ(types_of(ws.other), before[ws.other]);
}

}  // namespace
}  // namespace kiv::lsp
