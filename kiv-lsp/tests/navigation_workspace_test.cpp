// Navigation across modules written to disk: each document analysed with its
// imports read from its directory, the index rebuilt from the same files.
#include <gtest/gtest.h>

#include <map>

#include "annotated_source.hpp"
#include "kiv/lsp/features.hpp"
#include "kiv/lsp/workspace_index.hpp"
#include "protocol_printers.hpp"
#include "temp_tree.hpp"
#include "text_edits.hpp"

namespace kiv::lsp {
namespace {

using testing::annotated;
using testing::AnnotatedSource;
using testing::TempTree;

// Modules as annotated fixtures; only the document a request is made on has a cursor.
class Workspace {
 public:
  // The annotated markup goes no further than this loop: tree_ gets the plain text, while sources_
  // keeps that text together with its marks and cursor. Disk and memory therefore hold the same
  // characters, and a marked range can be compared directly with a location computed from the
  // file.
  explicit Workspace(std::map<std::string, std::string> fixtures) {
    for (auto& [name, fixture] : fixtures) {
      sources_[name] = annotated(fixture);
      tree_.write(name, sources_[name].text);
    }
    // Has to come after the loop, since the index is built from the files found under the root and
    // a module written later would be absent from it.
    rebuild_index(index, tree_.root());
  }

  // Bundles what the feature calls take besides the index. The three members describe one module,
  // so a test that moves on to another module replaces the whole Request instead of changing a
  // single member.
  struct Request {
    Analysis analysis;
    Position cursor;
    DocumentRef document;
  };
  // The module's own text comes from sources_, its imports from the files under tree_. A misspelt
  // name throws std::out_of_range from map::at rather than analysing an empty module.
  Request at(const std::string& name) const {
    const AnnotatedSource& src = sources_.at(name);
    return {analyze(src.text, tree_.root()), src.cursor_position(), document_ref(uri(name))};
  }
  // Expected locations are compared with results by this string, and applied() finds the module of
  // an edit through it, so it must have the same form as the URIs in the answers.
  std::string uri(const std::string& name) const { return "file://" + tree_.path(name); }
  // Where a rename analyses and checks the other modules.
  AnalysisContext context() const { return {checks_, tree_.root()}; }
  const std::string& text(const std::string& name) const { return sources_.at(name).text; }
  // The marked ranges of a module as locations.
  std::vector<Location> marked(const std::string& name) const {
    // Keeps the order in which ranges() lists the marks. Tests rely on it when they pick one by
    // number, such as lib[1] for the second mark of a module.
    std::vector<Location> out;
    for (Range r : sources_.at(name).ranges()) out.push_back({uri(name), r});
    return out;
  }
  // Every module's text with the edit applied, keyed by file name.
  std::map<std::string, std::string> applied(const WorkspaceEdit& edit) const {
    std::map<std::string, std::string> out;
    // Starting from a full copy means that modules without edits are in the result too, so a
    // comparison also shows that they were left alone.
    for (auto& [name, src] : sources_) out[name] = src.text;
    for (auto& [uri, edits] : edit.changes) {
      // The loop variable uri hides the member function of that name, hence this->uri for the call
      // and plain uri for the key being looked up.
      auto it = std::find_if(sources_.begin(), sources_.end(), [&](auto& s) { return this->uri(s.first) == uri; });
      if (it == sources_.end()) {
        // Records a failure without leaving the function, so the remaining edits are still applied
        // and the caller's comparison still runs.
        ADD_FAILURE() << "an edit outside the workspace: " << uri;
        continue;
      }
      // The edits are applied to the original text, because their ranges refer to positions before
      // any change. The testing:: prefix is needed, as the member applied would otherwise hide the
      // free function.
      out[it->first] = testing::applied(it->second.text, edits);
    }
    return out;
  }

  // The error diagnostics of every module, its imports read from the same texts.
  std::map<std::string, std::vector<std::string>> errors(const std::map<std::string, std::string>& texts) const {
    // A separate directory, so that checking edited texts leaves the files behind tree_ and the
    // index untouched. All texts are written before the first analysis; otherwise a module could
    // be analysed while one of its imports was not there yet.
    TempTree tree;
    for (auto& [name, text] : texts) tree.write(name, text);
    std::map<std::string, std::vector<std::string>> out;
    for (auto& [name, text] : texts)
      for (const auto& d : analyze(text, tree.root()).diagnostics)
        if (d.severity == LspSeverity::error) out[name].push_back(d.message);
    // A module without errors has no entry here, not an empty list. Warnings are dropped by the
    // severity test.
    return out;
  }
  // The unedited modules in the form errors() takes, which gives the baseline for judging a
  // rename.
  std::map<std::string, std::string> texts() const {
    std::map<std::string, std::string> out;
    for (auto& [name, src] : sources_) out[name] = src.text;
    return out;
  }

  // Built once by the constructor. Neither applied() nor errors() updates it, so it keeps
  // describing the original fixtures.
  ModuleIndex index;

 private:
  TempTree tree_;
  std::map<std::string, AnnotatedSource> sources_;
  // Mutable because context() is const and yet passes this object on as non-const. Each Workspace
  // has its own, so one test case does not see the checks of another.
  mutable ModuleChecks checks_;
};

// The comment directly above the export is what the hover test expects to read back through an
// import.
const char* const kLib =
    "// Doubles a number.\n"
    "export val double = (n: Int32): Int32 => n * 2\n"
    "export type Shape = { \"sides\": Int32 }\n"
    "val local = double(2)\n";

// Follows a value through a plain import, through an alias and from a type annotation. The value
// leads to its name in lib.kiv, the type to the keyword that starts its declaration, which is why
// the fixture marks the word type and not Shape.
TEST(WorkspaceNavigation, DefinitionFollowsImportsToTheExport) {
  Workspace ws({
      {"lib.kiv",
       "// Doubles a number.\n"
       "export val [[double]] = (n: Int32): Int32 => n * 2\n"
       "export [[type]] Shape = { \"sides\": Int32 }\n"},
      {"app.kiv",
       "import { double, Shape } from \"./lib\"\n"
       "import { trim } from \"std/string\"\n"
       "val four = dou^ble(2)\n"
       "val s: Shape = { \"sides\": trim(\" 3 \").size() }\n"},
      {"alias.kiv", "import { double as twice } from \"./lib\"\nval six = twi^ce(3)\n"},
      {"std.kiv", "import { trim } from \"std/string\"\nval t = tr^im(\" a \")\n"},
      {"annotation.kiv", "import { Shape } from \"./lib\"\nval s: Sha^pe = { \"sides\": 3 }\n"},
      {"shape.kiv", "import { Shape } from \"./lib\"\nval s: Shape = { \"sides\": 3 }\nval t = ^s\n"},
  });
  // lib[0] is the name double and lib[1] the keyword type, in the order of the marks in the text.
  auto lib = ws.marked("lib.kiv");
  for (const char* name : {"app.kiv", "alias.kiv"}) {
    auto r = ws.at(name);
    EXPECT_EQ(definition(r.analysis, r.cursor, r.document, ws.index), lib[0]) << name;
  }
  auto r = ws.at("std.kiv");
  // An import from the standard library has no location to offer, so the answer is empty rather
  // than a guess at a file.
  EXPECT_EQ(definition(r.analysis, r.cursor, r.document, ws.index), std::nullopt);
  // A type name in an annotation goes to its export, the declaration's keyword.
  r = ws.at("annotation.kiv");
  EXPECT_EQ(definition(r.analysis, r.cursor, r.document, ws.index), lib[1]);
  // The type of a value goes to the module declaring it.
  r = ws.at("shape.kiv");
  EXPECT_EQ(type_definition(r.analysis, r.cursor, r.document, ws.index), lib[1]);
}

// Both other.kiv and doc.kiv declare a type Point, and only the one in other.kiv is exported. The
// request from doc.kiv must land on its own declaration, so a lookup through the exports alone
// would give the wrong module.
TEST(WorkspaceNavigation, TypeDefinitionPrefersTheDocumentAndSkipsTheStandardLibrary) {
  Workspace ws({
      {"other.kiv", "export type Point = { \"x\": Int32 }\n"},
      {"doc.kiv", "[[type]] Point = { \"x\": Int32 }\nval p: Point = { \"x\": 1 }\nval q = ^p\n"},
      {"dates.kiv",
       "import { Date } from \"std/datetime\"\nval d: Date = { \"year\": 1, \"month\": 2, \"day\": 3 }\nval e = ^d\n"},
  });
  auto r = ws.at("doc.kiv");
  EXPECT_EQ(type_definition(r.analysis, r.cursor, r.document, ws.index), ws.marked("doc.kiv")[0]);
  r = ws.at("dates.kiv");
  // The type Date is known to the analysis, yet it is declared in the standard library, so there
  // is no place to go to.
  EXPECT_EQ(type_definition(r.analysis, r.cursor, r.document, ws.index), std::nullopt);
}

// The alias has no comment of its own in alias.kiv, so the text after the rule can only come from
// the export in lib.kiv. A standard library name gets its documentation as well, although going to
// its definition gives nothing.
TEST(WorkspaceNavigation, HoverShowsTheDocumentationOfTheExportBehindAnAlias) {
  Workspace ws({
      {"lib.kiv", kLib},
      {"alias.kiv", "import { double as twice } from \"./lib\"\nval six = twi^ce(3)\n"},
      {"std.kiv", "import { trim } from \"std/string\"\nval t = tr^im(\" a \")\n"},
  });
  auto r = ws.at("alias.kiv");
  auto h = hover(r.analysis, r.cursor, r.document, ws.index);
  // Stops the test here when there is no hover, since the next line dereferences it.
  ASSERT_TRUE(h);
  EXPECT_EQ(h->contents.value, "```kiv\n(Int32) => Int32\n```\n\n---\n\nDoubles a number.");
  r = ws.at("std.kiv");
  h = hover(r.analysis, r.cursor, r.document, ws.index);
  ASSERT_TRUE(h);
  // Only the beginning is compared, so the rest of the library's documentation may change without
  // breaking this test.
  EXPECT_TRUE(h->contents.value.starts_with("```kiv\n(String) => String\n```\n\n---\n\nRemoves white space"))
      << h->contents.value;
}

// The name in none.kiv is a separate binding that imports nothing, and doubled merely begins with
// the name, so neither is marked. The results are compared as vectors, which makes their order
// part of what is tested.
TEST(WorkspaceNavigation, ReferencesAcrossModules) {
  // Marked: every whole-word occurrence, comments included; an alias counts as itself.
  Workspace ws({
      {"lib.kiv",
       "// Doubles a number: [[double]].\n"
       "export val [[dou^ble]] = (n: Int32): Int32 => n * 2\n"
       "val local = [[double]](2)\nval doubled = 1\n"},
      {"app.kiv", "import { [[double]] } from \"./lib\"\nval four = [[double]](2)\n"},
      {"alias.kiv", "import { double as [[twice]] } from \"./lib\"\nval six = [[twice]](3)\n"},
      {"none.kiv", "val double = 5\n"},
  });
  auto r = ws.at("lib.kiv");
  std::vector<Location> all;
  // Listed alphabetically to match the order of the answer, not the order of the fixtures above.
  for (const char* name : {"alias.kiv", "app.kiv", "lib.kiv"}) {
    auto m = ws.marked(name);
    all.insert(all.end(), m.begin(), m.end());
  }
  // Sorted by key: the files share a directory, so by name.
  EXPECT_EQ(references(r.analysis, r.cursor, true, r.document, ws.index), all);
  auto without = all;
  // alias.kiv gives elements 0 and 1, app.kiv 2 and 3, and lib.kiv 4 to 6. Element 4 is the word
  // in the comment, 5 the export and 6 the call, so a mark added to an earlier fixture shifts this
  // number.
  without.erase(without.begin() + 5);  // the export's own span in lib.kiv
  EXPECT_EQ(references(r.analysis, r.cursor, false, r.document, ws.index), without);
  // From an importer the answer is the same.
  Workspace from_alias({
      {"lib.kiv", "export val [[double]] = (n: Int32): Int32 => n * 2\n"},
      {"alias.kiv", "import { double as [[twice]] } from \"./lib\"\nval six = [[tw^ice]](3)\n"},
  });
  r = from_alias.at("alias.kiv");
  auto expected = from_alias.marked("alias.kiv");
  // alias.kiv sorts before lib.kiv, so the export's location goes last.
  expected.push_back(from_alias.marked("lib.kiv")[0]);
  EXPECT_EQ(references(r.analysis, r.cursor, true, r.document, from_alias.index), expected);
}

TEST(WorkspaceNavigation, ReferencesWithoutTheDeclaration) {
  // A type's recorded span is its keyword, so no occurrence of its name is left out;
  // an export used nowhere leaves an empty list, not the document's own answer.
  Workspace ws({
      {"lib.kiv", "export type [[Sha^pe]] = { \"sides\": Int32 }\nexport val unused = 1\n"},
      {"doc.kiv", "import { [[Shape]] } from \"./lib\"\nval s: [[Shape]] = { \"sides\": 3 }\n"},
  });
  auto r = ws.at("lib.kiv");
  auto expected = ws.marked("doc.kiv");
  // The name in the declaration is expected even though the declaration is excluded, and it
  // follows the marks of doc.kiv in file order.
  expected.push_back(ws.marked("lib.kiv")[0]);
  EXPECT_EQ(references(r.analysis, r.cursor, false, r.document, ws.index), expected);
  // Lines and columns count from zero: in "export val unused = 1" the name starts at column 11, so
  // column 12 lies inside it.
  Position unused{1, 12};
  EXPECT_EQ(references(r.analysis, unused, false, r.document, ws.index), std::vector<Location>{});
}

// Even with the declaration requested, the answer holds just the uses in a.kiv and b.kiv. No
// location inside std/string is added.
TEST(WorkspaceNavigation, ReferencesToAStandardLibraryNameStayInTheWorkspace) {
  Workspace ws({
      {"a.kiv", "import { [[trim]] } from \"std/string\"\nval t = [[tr^im]](\" a \")\n"},
      {"b.kiv", "import { [[trim]] } from \"std/string\"\nval u = [[trim]](\"b\")\n"},
  });
  auto r = ws.at("a.kiv");
  auto expected = ws.marked("a.kiv");
  auto b = ws.marked("b.kiv");
  expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(references(r.analysis, r.cursor, true, r.document, ws.index), expected);
}

// Runs one rename per case, applies the edit in memory and compares every module, then analyses
// the texts before and after to see that no new error has come in.
TEST(WorkspaceNavigation, RenameAcrossModules) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> fixtures;  // the document with the cursor is "doc.kiv"
    // Has to list unchanged modules as well, because applied() returns all of them; other.kiv in
    // the first case must keep its own double.
    std::map<std::string, std::string> expected;
  };
  // How a module refers to the name decides what changes. In the first case lib.kiv changes its
  // declaration, the call inside ${...} and 3.double(), while its comment and the literal part of
  // the string stay. The plain importer changes its import and its use. In alias.kiv just the
  // import item changes, because the body says twice. A cursor on an alias, as in twi^ce, still
  // renames the export and keeps the alias.
  std::vector<Case> cases = {
      {"every identifier token in the module and its plain importers, an alias only in its import",
       {{"lib.kiv",
         "// double stays in comments\nexport val double = (n: Int32): Int32 => n * 2\n"
         "val s = \"double ${double(1)}\"\nval r = 3.double()\n"},
        {"doc.kiv", "import { double } from \"./lib\"\nval four = dou^ble(2)\n"},
        {"alias.kiv", "import { double as twice } from \"./lib\"\nval six = twice(3)\n"},
        {"other.kiv", "val double = 1\n"}},
       {{"lib.kiv",
         "// double stays in comments\nexport val dbl = (n: Int32): Int32 => n * 2\n"
         "val s = \"double ${dbl(1)}\"\nval r = 3.dbl()\n"},
        {"doc.kiv", "import { dbl } from \"./lib\"\nval four = dbl(2)\n"},
        {"alias.kiv", "import { dbl as twice } from \"./lib\"\nval six = twice(3)\n"},
        {"other.kiv", "val double = 1\n"}}},
      {"a module binding the name again keeps its own bindings and renames the rest",
       {{"lib.kiv",
         "export val double = (n: Int32): Int32 => n * 2\nval apply = (double: Int32) => double\nval d = double(4)\n"},
        {"doc.kiv", "import { double } from \"./lib\"\nval g = dou^ble(1)\n"}},
       {{"lib.kiv",
         "export val dbl = (n: Int32): Int32 => n * 2\nval apply = (double: Int32) => double\nval d = dbl(4)\n"},
        {"doc.kiv", "import { dbl } from \"./lib\"\nval g = dbl(1)\n"}}},
      {"the declaring module's parameter of the export's name stays, its call changes",
       {{"doc.kiv",
         "export val si^ze = (xs: Int32[]): Int32 => 0\nval area = (size: Int32): Int32 => size * size\n"
         "val n = size([1])\n"},
        {"user.kiv", "import { size } from \"./doc\"\nval m = size([2])\n"}},
       {{"doc.kiv",
         "export val dbl = (xs: Int32[]): Int32 => 0\nval area = (size: Int32): Int32 => size * size\n"
         "val n = dbl([1])\n"},
        {"user.kiv", "import { dbl } from \"./doc\"\nval m = dbl([2])\n"}}},
      // Kiv reports a local binding of an imported name; the rename still leaves it be.
      {"an importer binding the name again keeps its own binding and renames the import's uses",
       {{"doc.kiv", "export val a^dd = (n: Int32): Int32 => n + 1\n"},
        {"user.kiv", "import { add } from \"./doc\"\nval f = () =>\n  val add = 3\n  add\nval g = add(1)\n"}},
       {{"doc.kiv", "export val dbl = (n: Int32): Int32 => n + 1\n"},
        {"user.kiv", "import { dbl } from \"./doc\"\nval f = () =>\n  val add = 3\n  add\nval g = dbl(1)\n"}}},
      {"a variable narrowed by a test, from its declaration",
       {{"doc.kiv",
         "import { find } from \"std/iter\"\nval xs = [1, 2, 3]\nval h^it = xs.find((v) => v > 1)\n"
         "if hit == null then 0 else hit + 1\n"}},
       {{"doc.kiv",
         "import { find } from \"std/iter\"\nval xs = [1, 2, 3]\nval dbl = xs.find((v) => v > 1)\n"
         "if dbl == null then 0 else dbl + 1\n"}}},
      {"an exported type bound as a value too: only its name in the declaration",
       {{"lib.kiv", "export type Shape = { \"sides\": Int32 }\nval f = (Shape: Int32) => Shape\n"},
        {"doc.kiv", "import { Sha^pe } from \"./lib\"\nval s: Shape = { \"sides\": 3 }\n"}},
       {{"lib.kiv", "export type dbl = { \"sides\": Int32 }\nval f = (Shape: Int32) => Shape\n"},
        {"doc.kiv", "import { dbl } from \"./lib\"\nval s: dbl = { \"sides\": 3 }\n"}}},
      {"an aliased import after an item the name begins: its own item is edited",
       {{"lib.kiv", "export val doubled = 1\nexport val double = (n: Int32): Int32 => n * 2\n"},
        {"doc.kiv", "import { doubled, double as twice } from \"./lib\"\nval x = doubled\nval y = twi^ce(1)\n"}},
       {{"lib.kiv", "export val doubled = 1\nexport val dbl = (n: Int32): Int32 => n * 2\n"},
        {"doc.kiv", "import { doubled, dbl as twice } from \"./lib\"\nval x = doubled\nval y = twice(1)\n"}}},
      {"the same from the declaring module, the import over several lines",
       {{"doc.kiv", "export val adder = 1\nexport val a^dd = (n: Int32): Int32 => n + 1\n"},
        {"b.kiv", "import {\n  adder,\n  add as sum,\n} from \"./doc\"\nval x = sum(adder)\n"}},
       {{"doc.kiv", "export val adder = 1\nexport val dbl = (n: Int32): Int32 => n + 1\n"},
        {"b.kiv", "import {\n  adder,\n  dbl as sum,\n} from \"./doc\"\nval x = sum(adder)\n"}}},
      {"from the declaring module, which binds the name again",
       {{"doc.kiv", "export val sc^ale = 2\nval f = (scale: Int32) => scale\n"},
        {"user.kiv", "import { scale } from \"./doc\"\nval x = scale\n"}},
       {{"doc.kiv", "export val dbl = 2\nval f = (scale: Int32) => scale\n"},
        {"user.kiv", "import { dbl } from \"./doc\"\nval x = dbl\n"}}},
      {"an aliased name beyond ASCII: the import edit counts characters",
       {{"lib.kiv", "export val caf\xC3\xA9 = 1\n"},
        {"doc.kiv", "import { caf\xC3\xA9 as c } from \"./lib\"\nval x = ^c\n"}},
       {{"lib.kiv", "export val dbl = 1\n"}, {"doc.kiv", "import { dbl as c } from \"./lib\"\nval x = c\n"}}},
      {"a local variable of a module that exports other names",
       {{"doc.kiv", "export val e = 1\nval f = () =>\n  val lo^cal = 2\n  local\n"},
        {"user.kiv", "import { e } from \"./doc\"\nval local = e\n"}},
       {{"doc.kiv", "export val e = 1\nval f = () =>\n  val dbl = 2\n  dbl\n"},
        {"user.kiv", "import { e } from \"./doc\"\nval local = e\n"}}},
  };
  for (const auto& c : cases) {
    Workspace ws(c.fixtures);
    auto r = ws.at("doc.kiv");
    auto answer = rename(r.analysis, r.cursor, "dbl", r.document, ws.index, ws.context());
    // An answer may hold an edit, a refusal or neither, and the message tells them apart. A
    // failure here ends the whole test, so later cases do not run.
    ASSERT_TRUE(answer.edit) << c.what << ": " << (answer.refusal ? answer.refusal->message : "null");
    auto result = ws.applied(*answer.edit);
    EXPECT_EQ(result, c.expected) << c.what;
    // No new error (one fixture reuses a name, an error the rename happens to mend).
    auto before = ws.errors(ws.texts());
    // Errors are matched by module and message, not by position. For a module without earlier
    // errors, before[name] creates an empty list, so any error found there fails.
    for (auto& [name, errors] : ws.errors(result))
      for (auto& e : errors)
        EXPECT_TRUE(std::count(before[name].begin(), before[name].end(), e)) << c.what << ": " << name << ": " << e;
  }
}

// Each refused rename must give a message and no edit, so that nothing is applied in part. Apart
// from the invalid name, the reason comes from a module that would no longer check after the
// change.
TEST(WorkspaceNavigation, RenameRefusedAcrossModules) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> fixtures;  // the document with the cursor is "doc.kiv"
    std::string new_name;
    // A file name in braces, as in {b.kiv}, stands for the path of that module, which is known
    // only once the temporary directory exists.
    std::string message;  // the refusal's start; the module is named by its path
  };
  std::vector<Case> cases = {
      {"no name",
       {{"doc.kiv", "export val tot^al = 1\n"}, {"b.kiv", "import { total } from \"./doc\"\n"}},
       "not valid",
       "'not valid' is not a valid name"},
      {"an importer whose lambda parameter would capture the renamed import",
       {{"doc.kiv", "export val tot^al = 1\n"},
        {"b.kiv", "import { total } from \"./doc\"\nval f = (n: Int32) => n + total\n"}},
       "n",
       "Renaming would break {b.kiv}: line 2: "},
      {"an importer already importing the new name from elsewhere",
       {{"doc.kiv", "export val tot^al = 1\n"},
        {"other.kiv", "export val sum = \"s\"\n"},
        {"b.kiv",
         "import { total } from \"./doc\"\nimport { sum } from \"./other\"\nval x: String = sum\nval y = total + 1\n"}},
       "sum",
       "Renaming would break {b.kiv}: line "},
      // The document's own typed occurrence alone would leave the import behind.
      {"a name from the standard library",
       {{"doc.kiv", "import { trim } from \"std/string\"\nval t = tr^im(\" a \")\n"},
        {"other.kiv", "import { trim } from \"std/string\"\nval u = trim(\"b\")\n"}},
       "dbl",
       "Renaming would break {doc.kiv}: line 2: Undefined variable 'dbl'"},
  };
  for (const auto& c : cases) {
    Workspace ws(c.fixtures);
    auto r = ws.at("doc.kiv");
    auto answer = rename(r.analysis, r.cursor, c.new_name, r.document, ws.index, ws.context());
    EXPECT_FALSE(answer.edit) << c.what;
    ASSERT_TRUE(answer.refusal) << c.what;
    std::string expected = c.message;
    // A message without a brace, like the one for an invalid name, is compared as it stands. Only
    // the first pair of braces is replaced.
    if (auto open = expected.find('{'); open != std::string::npos) {
      std::size_t close = expected.find('}', open);
      std::string name = expected.substr(open + 1, close - open - 1);
      expected.replace(open, close + 1 - open, ws.uri(name).substr(std::string("file://").size()));
    }
    // Compares the start only, so a case can leave open the line or the wording of the error that
    // follows.
    EXPECT_TRUE(answer.refusal->message.starts_with(expected)) << c.what << ": " << answer.refusal->message;
  }
}

}  // namespace
}  // namespace kiv::lsp
