/*
 * Checks the code actions offered for a document: quick fixes answering the diagnostics an editor
 * sends back, and the rewrite that organises its import block. A small workspace on disk is
 * indexed once per test, the request is built from a fixture or by hand, and the resulting edits
 * are applied to the text so that cases compare whole documents rather than edit ranges. The
 * document under test is passed as text and is not written to the tree. Since fixes depend on the
 * diagnostics in the request, a test can send ones the server would not produce.
 */
#include <gtest/gtest.h>

#include "annotated_source.hpp"
#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/code_actions.hpp"
#include "temp_tree.hpp"
#include "text_edits.hpp"

namespace kiv::lsp {
namespace {

using testing::annotated;
using testing::applied;
using Lines = std::vector<std::string>;

// A workspace on disk: `chunk` is exported by std/array and by lib/chunks.kiv;
// the document under test is app/main.kiv.
struct Workspace {
  // Holds the files for as long as the workspace lives; the index and the paths below are derived
  // from it.
  testing::TempTree tree;
  ModuleIndex index;
  std::string dir, uri;

  // The modules must be written before the index is rebuilt, because it is filled from the files
  // under the root. `dir` is the directory of the document, so lib/chunks.kiv is imported from
  // there as "../lib/chunks".
  Workspace() {
    tree.write("lib/chunks.kiv", "export val chunk = (n: Int32) => n\nexport val spare = 1\n");
    rebuild_index(index, tree.root());
    dir = tree.path("app");
    uri = "file://" + tree.path("app/main.kiv");
  }

  // The request range is the cursor "^" of the fixture, else the whole text.
  CodeActionParams params(const testing::AnnotatedSource& src, std::vector<Json> diagnostics,
                          std::optional<std::vector<std::string>> only = std::nullopt) const {
    // A cursor becomes an empty range, start equal to end, which still picks up a diagnostic it
    // lies in or touches. `only` left out is different from an empty list: without it organising
    // is offered too, with an empty list it is not.
    CodeActionParams p;
    p.text_document.uri = uri;
    LineIndex lines(src.text);
    p.range = src.cursor ? Range{src.cursor_position(), src.cursor_position()} : Range{{0, 0}, lines.end()};
    p.context.diagnostics = std::move(diagnostics);
    p.context.only = std::move(only);
    return p;
  }

  // The text is parsed but not run through `analyze`; the fixes answer the diagnostics in `p`.
  // `dir` is what module paths in new imports are made relative to.
  std::vector<CodeAction> actions(const std::string& text, const CodeActionParams& p) const {
    return organise_imports(Analysis(text, parse_text(text)), uri, p, index, dir);
  }

  // "title => the text with the action's edit applied", one line per action.
  Lines shown(const std::string& text, const std::vector<CodeAction>& actions) const {
    // An action must edit this one document and carry no command. The expectations above don't
    // stop the test, so an action without an edit for `uri` is skipped before `at` would throw,
    // and then shows up as a missing line.
    Lines out;
    for (const auto& a : actions) {
      EXPECT_TRUE(a.edit && a.edit->changes.size() == 1 && a.edit->changes.count(uri)) << a.title;
      EXPECT_FALSE(a.command);
      if (!a.edit || !a.edit->changes.count(uri)) continue;
      out.push_back(a.title + " => " + applied(text, a.edit->changes.at(uri)));
    }
    return out;
  }
};

// The diagnostics the server publishes for the text, as the editor sends them back.
std::vector<Json> published(const std::string& text, const std::string& dir) {
  // Going through `Json` gives the request the same form an editor returns, including a `data`
  // member such as the suggested name. Passing `dir` lets relative imports in the text resolve.
  std::vector<Json> out;
  for (const auto& d : analyze(text, dir).diagnostics) out.push_back(Json(d));
  return out;
}

// Actions are compared in order: the fixes come first and organising last. Organising appears just
// where it would change the text, which is why the cases with nothing unused list fixes alone.
TEST(CodeActions, QuickFixesForWhatTheServerReports) {
  Workspace ws;
  struct Case {
    std::string what, fixture;
    Lines expected;
    Json sent = nullptr;  // the one diagnostic sent back; null: those published for the text
  };
  // A name added to an existing import goes at the end of its list, unsorted: `{ zip }` becomes `{
  // zip, chunk }`. A removed first name takes the comma after it, a removed last name the comma
  // before it, even across a line break. When no name of the statement is used, each fix deletes
  // the whole line, whereas organising leaves an empty one.
  std::vector<Case> cases = {
      {"an undefined name: one fix per module exporting it, the standard library first",
       "val xs = ch^unk(2)\n",
       {"Import `chunk` from \"std/array\" => import { chunk } from \"std/array\"\nval xs = chunk(2)\n",
        "Import `chunk` from \"../lib/chunks\" => import { chunk } from \"../lib/chunks\"\nval xs = chunk(2)\n"}},
      {"an existing import of the module takes the name; another module's goes below",
       "import { zip } from \"std/array\"\nval xs = zip(ch^unk(2), [])\n",
       {"Import `chunk` from \"std/array\" => import { zip, chunk } from \"std/array\"\nval xs = zip(chunk(2), [])\n",
        "Import `chunk` from \"../lib/chunks\" => import { zip } from \"std/array\"\nimport { chunk } from "
        "\"../lib/chunks\"\nval xs = zip(chunk(2), [])\n"}},
      {"a misspelt local name: the suggestion",
       "val total = 1\nval y = tot^l\n",
       {"Change to `total` => val total = 1\nval y = total\n"}},
      {"an unused first name goes with its comma, the used one stays; then organising",
       "import { zip, chunk } from \"std/array\"\nval x = chunk([], 1)\n",
       {"Remove unused import => import { chunk } from \"std/array\"\nval x = chunk([], 1)\n",
        "Organise imports => import { chunk } from \"std/array\"\nval x = chunk([], 1)\n"}},
      {"the first name unused: it goes with the comma after it",
       "import { filter, reduce } from \"std/iter\"\nval x = reduce([1], 0, (a, b, i) => a + b)\n",
       {"Remove unused import => import { reduce } from \"std/iter\"\nval x = reduce([1], 0, (a, b, i) => a + b)\n",
        "Organise imports => import { reduce } from \"std/iter\"\nval x = reduce([1], 0, (a, b, i) => a + b)\n"}},
      {"an unused alias between used names",
       "import { chunk, zip as z, reverse } from \"std/array\"\nval x = chunk(reverse([1]), 1)\n",
       {"Remove unused import => import { chunk, reverse } from \"std/array\"\nval x = chunk(reverse([1]), 1)\n",
        "Organise imports => import { chunk, reverse } from \"std/array\"\nval x = chunk(reverse([1]), 1)\n"}},
      {"every name unused: the whole line goes, once for each",
       "import { zip, chunk } from \"std/array\"\nval x = 1\n",
       {"Remove unused import => val x = 1\n", "Remove unused import => val x = 1\n",
        "Organise imports => \nval x = 1\n"}},
      {"an unused name of an import over several lines keeps the others' layout",
       "import { chunk,\n  zip } from \"std/array\"\nval x = chunk([], 1)\n",
       {"Remove unused import => import { chunk } from \"std/array\"\nval x = chunk([], 1)\n",
        "Organise imports => import { chunk } from \"std/array\"\nval x = chunk([], 1)\n"},
       {{"range", Range{{1, 2}, {1, 5}}}, {"message", "'zip' is imported but never used"}}},
      {"one name a line: a name on a later line is found unused too",
       "import {\n  zip,\n  chunk,\n} from \"std/array\"\nval x = chunk([], 1)\n",
       {"Remove unused import => import {\n  chunk,\n} from \"std/array\"\nval x = chunk([], 1)\n",
        "Organise imports => import { chunk } from \"std/array\"\nval x = chunk([], 1)\n"}},
      {"a diagnostic away from the request range gets nothing", "val xs = chunk(2)\n\n^\n", {}},
      {"a name nobody exports gets nothing", "val xs = nowhere^(2)\n", {}},
  };
  for (const auto& c : cases) {
    auto src = annotated(c.fixture);
    // Most cases send back what analysis finds in the fixture; a case with its own diagnostic
    // sends that one alone, so its range and message are fixed by the test.
    auto sent = c.sent.is_null() ? published(src.text, ws.dir) : std::vector<Json>{c.sent};
    auto actions = ws.actions(src.text, ws.params(src, sent));
    EXPECT_EQ(ws.shown(src.text, actions), c.expected) << c.what;
    for (const auto& a : actions) {
      // Organising is no quick fix: it answers no diagnostic and is not marked as preferred.
      if (a.kind != "quickfix") continue;
      EXPECT_EQ(a.is_preferred, true) << a.title;
      // A fix names the single diagnostic it resolves, which is how an editor ties the two
      // together.
      ASSERT_TRUE(a.diagnostics && a.diagnostics->size() == 1) << a.title;
      // Only a removal is analysed again. It must leave an import list that still parses and still
      // binds the used names, so no error may remain; other severities are let through.
      if (a.title != "Remove unused import") continue;
      // What the fix leaves checks, against the modules on disk.
      for (const auto& d : analyze(applied(src.text, a.edit->changes.at(ws.uri)), ws.dir).diagnostics)
        EXPECT_NE(d.severity, LspSeverity::error) << c.what << ": " << d.message;
    }
  }
}

// `spare` is imported but unused, so organising has something to do, and its absence from a result
// is down to `only`. The cases show that `only` decides about organising alone: import fixes come
// back even when just "source" is asked for.
TEST(CodeActions, WhichDiagnosticsAndKindsAreAnswered) {
  Workspace ws;
  std::string text = "import { spare } from \"../lib/chunks\"\nval xs = chunk(2)\n";
  LineIndex lines(text);
  // `data` is left out when null, as in a diagnostic that has no suggestion. Nothing checks the
  // message against the text, so cases can send malformed ones.
  auto diagnostic = [](Range r, std::string message, Json data = nullptr) {
    Json d = {{"range", r}, {"message", std::move(message)}, {"severity", 1}};
    if (!data.is_null()) d["data"] = std::move(data);
    return d;
  };
  // The word `chunk` in `val xs = chunk(2)`. The end, 14, is exclusive, yet a request starting at
  // 14 still gets the fixes; one starting at 15 gets none.
  Range use{{1, 9}, {1, 14}};
  Json undefined = diagnostic(use, "Undefined variable 'chunk'");
  struct Case {
    std::string what;
    Range range;
    std::vector<Json> diagnostics;
    std::optional<std::vector<std::string>> only;
    Lines titles;
  };
  const std::string std_fix = "Import `chunk` from \"std/array\"", lib_fix = "Import `chunk` from \"../lib/chunks\"";
  // The name to import is read from between the quotes of the message, so a message without its
  // closing quote yields nothing. Data that is no object, a suggestion that is no string and an
  // entry that is no object at all are passed over without failing the request. A message about an
  // unused import gives the removal, and its suggestion is then ignored.
  std::vector<Case> cases = {
      {"only quickfix: no organising", use, {undefined}, Lines{"quickfix"}, {std_fix, lib_fix}},
      {"only source: the fixes all the same, then organising",
       use,
       {undefined},
       Lines{"source"},
       {std_fix, lib_fix, "Organise imports"}},
      {"only source.organizeImports",
       use,
       {undefined},
       Lines{"source.organizeImports"},
       {std_fix, lib_fix, "Organise imports"}},
      {"an empty only list: no organising", use, {undefined}, Lines{}, {std_fix, lib_fix}},
      {"a range that touches the diagnostic's end",
       {{1, 14}, {1, 20}},
       {undefined},
       Lines{"quickfix"},
       {std_fix, lib_fix}},
      {"a range just past it", {{1, 15}, {1, 20}}, {undefined}, Lines{"quickfix"}, {}},
      {"undefined functions too, and the suggestion after the imports",
       use,
       {diagnostic(use, "Undefined function 'chunk'", {{"suggestion", "chunky"}})},
       Lines{"quickfix"},
       {std_fix, lib_fix, "Change to `chunky`"}},
      {"no closing quote, data that is no object, a suggestion that is no string",
       use,
       {diagnostic(use, "Undefined variable 'chunk"), diagnostic(use, "x", "chunky"),
        diagnostic(use, "x", {{"suggestion", 3}}), Json("not a diagnostic")},
       Lines{"quickfix"},
       {}},
      {"a removal wins over a suggestion",
       use,
       {diagnostic(use, "'chunk' is imported but never used", {{"suggestion", "x"}})},
       Lines{"quickfix"},
       {"Remove unused import"}},
  };
  for (const auto& c : cases) {
    CodeActionParams p;
    p.text_document.uri = ws.uri;
    p.range = c.range;
    p.context.diagnostics = c.diagnostics;
    p.context.only = c.only;
    Lines titles;
    // Titles suffice here; what the edits do to the text is compared in the other tests.
    for (const auto& a : ws.actions(text, p)) titles.push_back(a.title);
    EXPECT_EQ(titles, c.titles) << c.what;
  }
}

// Organising drops unused names, merges the statements of one module, sorts, and rewrites the
// import block as one edit. It declines when a comment would be lost, and when the block already
// reads as it would be written.
TEST(CodeActions, OrganisingImports) {
  Workspace ws;
  struct Case {
    std::string what, before, after;  // after empty: no action
  };
  // Names are ordered by their lower case first: `A` and `a` tie and the bytes decide, giving `A,
  // a`. `éa` and `Éb` both start with é in lower case, so the second letter puts `éa` first, where
  // plain bytes would put `Éb` first. Modules are ordered by bytes alone, so "./local" precedes
  // "std/io". A letter such as `x` before `ét` makes a longer word, so `xét` is no use of `ét`.
  std::vector<Case> cases = {
      {"no import", "val x = 1\n", ""},
      {"already organised", "import { a, b } from \"m\"\nimport { c } from \"n\"\nval x = a + b + c\n", ""},
      {"spacing normalised", "import {b,a}  from \"m\"  \nval x = a + b\n",
       "import { a, b } from \"m\"\nval x = a + b\n"},
      {"blank lines between imports go", "import { a } from \"m\"\n\n  \nimport { b } from \"n\"\nval x = a + b\n",
       "import { a } from \"m\"\nimport { b } from \"n\"\nval x = a + b\n"},
      {"a comment between imports stops it",
       "import { b } from \"n\"\n// why\nimport { a } from \"m\"\nval x = a + b\n", ""},
      {"so does a comment after an import, which would be lost", "import { b, a } from \"n\"  // why\nval x = a + b\n",
       ""},
      {"one statement per module, names merged and sorted",
       "import { b, a } from \"std/io\"\nimport { c, a } from \"std/io\"\nval x = [a, b, c]\n",
       "import { a, b, c } from \"std/io\"\nval x = [a, b, c]\n"},
      {"modules bytewise: a relative path before std, a later letter after it",
       "import { z } from \"zeta\"\nimport { s } from \"std/io\"\nimport { l } from \"./local\"\nval x = [z, s, l]\n",
       "import { l } from \"./local\"\nimport { s } from \"std/io\"\nimport { z } from \"zeta\"\nval x = [z, s, l]\n"},
      {"names case-insensitively, then bytewise; full Unicode lower case",
       "import { b, Éb, B, a, éa, A } from \"m\"\nval u = [a, A, b, B, éa, Éb]\n",
       "import { A, a, B, b, éa, Éb } from \"m\"\nval u = [a, A, b, B, éa, Éb]\n"},
      {"an alias is tested by the alias", "import { x as y, p as q } from \"m\"\nval u = [y, p]\n",
       "import { x as y } from \"m\"\nval u = [y, p]\n"},
      {"whole words only; a dot, a call or a comment counts",
       "import { ab, cd, ef, gh, ét } from \"m\"\nval abc = cd.size\nef(1)\n// gh\nval z = xét\n",
       "import { cd, ef, gh } from \"m\"\nval abc = cd.size\nef(1)\n// gh\nval z = xét\n"},
      {"a name used only in another import is unused", "import { a } from \"m\"\nimport { b } from \"a\"\nval x = b\n",
       "import { b } from \"a\"\nval x = b\n"},
      {"an import with no used name goes", "import { a } from \"m\"\nimport { b } from \"n\"\nval x = b\n",
       "import { b } from \"n\"\nval x = b\n"},
      {"no used name at all: one empty line", "import { a } from \"m\"\n\nimport { a } from \"n\"\nval z = 1\n",
       "\nval z = 1\n"},
      {"line feeds only in the new block", "import { b, a } from \"m\"\r\nval x = a + b\r\n",
       "import { a, b } from \"m\"\nval x = a + b\r\n"},
      {"the last line without a line feed", "// uses a\nimport {a} from \"m\"", "// uses a\nimport { a } from \"m\"\n"},
      {"a statement over several lines is rewritten whole", "import { b,\n  a } from \"m\"\nval x = a + b\n",
       "import { a, b } from \"m\"\nval x = a + b\n"},
      {"the lines of a statement over several lines are no usage", "import { b,\n  a } from \"m\"\nval x = b\n",
       "import { b } from \"m\"\nval x = b\n"},
  };
  // The request has no diagnostics and its range is left at the default, so the action has to come
  // from the text alone, wherever the imports stand.
  CodeActionParams p;
  p.text_document.uri = ws.uri;
  p.context.only = Lines{"source.organizeImports"};
  // Gives the text after organising, or nullopt if no action is offered. This keeps "nothing to
  // do" apart from an edit that leaves the text as it was, a difference the cases below rely on.
  auto organise = [&](const std::string& text) -> std::optional<std::string> {
    auto actions = ws.actions(text, p);
    if (actions.empty()) return std::nullopt;
    EXPECT_EQ(actions.size(), 1u);
    const CodeAction& a = actions[0];
    EXPECT_EQ(a.title, "Organise imports");
    EXPECT_EQ(a.kind, "source.organizeImports");
    // There is no diagnostic behind this action, so it carries none and isn't preferred over
    // others.
    EXPECT_FALSE(a.diagnostics || a.is_preferred || a.command);
    return applied(text, a.edit->changes.at(ws.uri));
  };
  for (const auto& c : cases) {
    auto once = organise(c.before);
    // An empty `after` stands for no action, so a case can't expect an empty document as its
    // result.
    if (c.after.empty()) {
      EXPECT_FALSE(once) << c.what << ": " << once.value_or("");
      continue;
    }
    ASSERT_TRUE(once) << c.what;
    EXPECT_EQ(*once, c.after) << c.what;
    // The result must be a fixed point: a second run offers no action at all, not merely an edit
    // producing the same text. For `import {b,a}  from "m"` the first run gives `import { a, b }
    // from "m"`, and the second must find that already organised.
    EXPECT_EQ(organise(*once), std::nullopt) << c.what << ": organising twice changed it again";
  }
}

}  // namespace
}  // namespace kiv::lsp
