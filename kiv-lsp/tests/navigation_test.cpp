// The navigation features on annotated fixtures of one document: "^" is the
// cursor, "[[ ]]" the ranges the answer must hold, in order.
#include <gtest/gtest.h>

#include "annotated_source.hpp"
#include "protocol_printers.hpp"
#include "text_edits.hpp"
#include "kiv/lsp/features.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {
namespace {

using testing::annotated;
using testing::AnnotatedSource;
using testing::applied;

// These three stand for a document without a path in an empty index, so the answers that use them
// can rest only on the document's own analysis.
const char* const kUri = "untitled:doc";
const DocumentRef kUntitled{kUri, std::nullopt};
const ModuleIndex kNoIndex;

// Keep src declared before analysis: members are initialised in declaration order, and the
// analysis is made from src.text. Swapped, analyze would read a string that does not exist yet.
struct Fixture {
  AnnotatedSource src;
  Analysis analysis;
  ModuleChecks checks;
  explicit Fixture(std::string_view text) : src(annotated(text)), analysis(analyze(src.text, std::nullopt)) {}
  Position cursor() const { return src.cursor_position(); }
  AnalysisContext context() { return {checks}; }
  // The marks get kUri, so they equal only answers given for kUntitled. A test that uses another
  // document reference has to build its locations itself, as the type definition test does.
  std::vector<Location> marked() const {
    std::vector<Location> out;
    for (Range r : src.ranges()) out.push_back({kUri, r});
    return out;
  }
};

// A missing hover becomes the word "null", which lets one string column in the table hold both
// kinds of outcome.
std::string shown(const std::optional<Hover>& h) { return h ? h->contents.value : "null"; }

// The fenced form a hover takes for a bare type. Documentation, where there is some, follows it
// after a rule, so the rows append that part by hand.
std::string block(const std::string& type) { return "```kiv\n" + type + "\n```"; }

TEST(HoverFeature, TypeUnderTheCursorAndItsDocumentation) {
  struct Case {
    const char* what;
    const char* fixture;
    std::string expected;
  };
  // In the emoji row each emoji is four bytes in UTF-8 but two UTF-16 units, so a column counted
  // in bytes would land elsewhere than one counted in UTF-16 units. The rows on unions and
  // functions pin down parentheses: an array of a union needs them, as in (Int32 | Null)[], while
  // a function returning a union goes without, as in (Int32) => String | Null.
  std::vector<Case> cases = {
      {"on the last character of a name", "val count = 1\nval next = coun^t\n", block("Int32")},
      {"just after a name (ends are inclusive)", "val count = 1\nval next = count^\n", block("Int32")},
      {"a literal has no typed span", "val count = 1^2\n", "null"},
      {"white space outside every span", "val count = 1\n^\nval next = count\n", "null"},
      {"a name inside a call, not the call", "val s = \"a\"\nval up = (t: String): String => t\nval r = up(^s)\n",
       block("String")},
      {"a parameter at its declaration", "val f = (amo^unt: Int32) => amount\n", block("Int32")},
      {"a parameter inferred from its use", "val f = (n) => n + 1\nval r = f(^2)\n", "null"},
      {"a lambda's name", "val ad^d = (a: Int32, b: Int32) => a + b\n", block("(Int32, Int32) => Int32")},
      {"inference variables as T and U", "val first = (a, b) => a\nval g = fir^st\n", block("(T, U) => T")},
      {"a nested lambda's parameter",
       "val outer = (xs: Int32[]) =>\n  val inner = (y: String) => y\n  inner(\"a\")\nval r = (q: Boolean) => ^q\n",
       block("Boolean")},
      {"the doc comment above the declaration",
       "// Adds one.\n// @param n the number\nval inc = (n: Int32) => n + 1\nval r = in^c(1)\n",
       block("(Int32) => Int32") + "\n\n---\n\nAdds one.\n\n**Parameters**\n- `n` — the number"},
      {"a blank doc comment shows no rule", "//\n//   \nval x = 1\nval y = ^x\n", block("Int32")},
      {"a comment after code is no documentation", "val a = 1 // the a\nval x = 1\nval y = ^x\n", block("Int32")},
      {"an inner binding, not the outer one", "val x = 1\nval f = () =>\n  val x = \"s\"\n  ^x\n", block("String")},
      {"a name imported from the standard library", "import { trim } from \"std/string\"\nval s = tr^im(\" a \")\n",
       block("(String) => String")},
      {"emoji before the cursor", "val s = \"x\"\nval t = [\"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\", ^s]\n",
       block("String")},
      {"CRLF line ends", "val a = 1\r\nval b = 2\r\nval c = ^a\r\n", block("Int32")},
      {"an array of a union, parenthesised", "val xs: (Int32 | Null)[] = [1, null]\nval ys = ^xs\n",
       block("(Int32 | Null)[]")},
      {"an array of functions", "val fs = [(n: Int32) => \"a\"]\nval gs = ^fs\n", block("((Int32) => String)[]")},
      {"a function in a union", "val ^g: ((Int32) => String) | Null = null\n", block("((Int32) => String) | Null")},
      {"a function whose result is a union keeps its form", "val ^f = (n: Int32): String | Null => null\n",
       block("(Int32) => String | Null")},
  };
  for (const auto& c : cases) {
    Fixture fx(c.fixture);
    EXPECT_EQ(shown(hover(fx.analysis, fx.cursor(), kUntitled, kNoIndex)), c.expected) << c.what;
  }
  // Past the end of a line and past the last line: clamped, not an error.
  Fixture fx("val a = 1\nval b = a");
  // Column 99 is cut back to 9, the end of "val b = a". That is just after the name a, which still
  // counts as on it, so the type is Int32.
  EXPECT_EQ(shown(hover(fx.analysis, {1, 99}, kUntitled, kNoIndex)), block("Int32"));
  EXPECT_EQ(shown(hover(fx.analysis, {7, 3}, kUntitled, kNoIndex)), block("Int32"));
  EXPECT_EQ(shown(hover(fx.analysis, {0, 99}, kUntitled, kNoIndex)), "null");
}

// A variable read once as declared and once narrowed by the test before it; the three
// pieces are the declaration, the test and the narrowed use, with their marks.
std::string kNarrowed(const char* declaration, const char* tested, const char* narrowed) {
  // With "val k", "k" and "k" the last two lines read "val k = xs.find((v) => v > 1)" and "val r =
  // if k == null then 0 else k + 1". The pieces are pasted in unchanged, so a cursor or range mark
  // inside one becomes a mark of the finished fixture.
  return std::string("import { find } from \"std/iter\"\nval xs = [1, 2, 3]\n") + declaration +
         " = xs.find((v) => v > 1)\nval r = if " + tested + " == null then 0 else " + narrowed + " + 1\n";
}

// The one expected location is the first marked range; none marked means null.
TEST(DefinitionFeature, DeclarationInTheDocument) {
  struct Case {
    const char* what;
    std::string fixture;
  };
  // Shadowing is tested from the inside: with an outer x and an inner x, the use in the lambda
  // must lead to the inner one. A name imported from the standard library does have a type to
  // hover over, but no location to go to, so its row has no mark.
  std::vector<Case> cases = {
      {"a local variable's use", "val [[total]] = 1\nval more = tot^al + 1\n"},
      {"a declaration goes to itself", "val [[to^tal]] = 1\nval more = total\n"},
      {"a parameter's use", "val f = ([[n]]: Int32) => n^ * 2\n"},
      {"a parameter of an inner lambda", "val f = (n: Int32) =>\n  val g = ([[m]]: Int32) => ^m + n\n  g(n)\n"},
      {"an outer parameter from an inner lambda",
       "val f = ([[n]]: Int32) =>\n  val g = (m: Int32) => m + ^n\n  g(n)\n"},
      {"the inner of two bindings of a name", "val x = 1\nval f = () =>\n  val [[x]] = \"s\"\n  ^x\n"},
      {"a function called above its declaration", "val r = () => twi^ce(2)\nval [[twice]] = (n: Int32) => n * 2\n"},
      {"a variable narrowed by a test", kNarrowed("val [[hit]]", "hit", "hi^t")},
      {"a standard-library import has no declaration here",
       "import { trim } from \"std/string\"\nval s = tr^im(\" a \")\n"},
      {"a literal", "val a = 4^2\n"},
      {"emoji before the cursor", "val [[s]] = \"x\"\nval t = [\"\xF0\x9F\x98\x80\", ^s]\n"},
      {"CRLF line ends", "val a = 1\r\nval [[b]] = 2\r\nval c = ^b\r\n"},
  };
  // Optionals are compared as a whole, so a location returned for an unmarked fixture fails just
  // as a missing one does for a marked fixture.
  for (const auto& c : cases) {
    Fixture fx(c.fixture);
    auto got = definition(fx.analysis, fx.cursor(), kUntitled, kNoIndex);
    auto marked = fx.marked();
    EXPECT_EQ(got, marked.empty() ? std::nullopt : std::optional<Location>(marked[0])) << c.what;
  }
}

TEST(TypeDefinitionFeature, NamedTypesOfTheDocument) {
  struct Case {
    const char* what;
    const char* fixture;
  };
  // An array leads to the type of its elements, but a union leads nowhere, even when only one
  // member besides Null is named. An alias of Int32 counts as Int32 itself, which has no
  // declaration to go to. The marks sit on the keyword type, not on the type's name.
  std::vector<Case> cases = {
      {"a value of a declared type", "[[type]] Point = { \"x\": Int32 }\nval p: Point = { \"x\": 1 }\nval e = ^p\n"},
      {"an array of a declared type",
       "[[type]] Point = { \"x\": Int32 }\nval ps: Point[] = [{ \"x\": 1 }]\nval e = ^ps\n"},
      {"an alias of a built-in type is that type", "type Meters = Int32\nval d: Meters = 5\nval e = ^d\n"},
      {"a union names no one type", "type Point = { \"x\": Int32 }\nval p: Point | Null = null\nval e = ^p\n"},
      {"a built-in type", "val s = \"a\"\nval t = ^s\n"},
      {"a function type", "val f = (n: Int32) => n\nval g = ^f\n"},
  };
  // One index serves all rows, with the same entry replaced each time. The entry must be parsed
  // from the text that was analysed, because the expected range is a position in that text.
  ModuleIndex index;
  for (const auto& c : cases) {
    Fixture fx(c.fixture);
    // Type declarations are looked up in the index entry of the document.
    index["/w/doc.kiv"] = parse_exports(fx.src.text, "/w");
    // The path has to equal the key written above, or the lookup would miss the document's entry.
    // The URI is the one the expected location carries.
    DocumentRef doc{"file:///w/doc.kiv", "/w/doc.kiv"};
    auto got = type_definition(fx.analysis, fx.cursor(), doc, index);
    std::optional<Location> expected;
    // Fixture::marked() does not fit here, since it would label the range with kUri.
    if (!fx.src.spans.empty()) expected = Location{doc.uri, fx.src.ranges()[0]};
    EXPECT_EQ(got, expected) << c.what;
  }
}

TEST(ReferencesFeature, TypedOccurrencesOfTheDocument) {
  struct Case {
    const char* what;
    const char* fixture;
    bool include_declaration;
  };
  // The first two rows share one text and differ only in the flag: without the declaration, the
  // mark on the first n goes away and the two uses remain.
  std::vector<Case> cases = {
      {"declaration and uses", "val [[n]] = 1\nval m = [[n]] + [[^n]]\n", true},
      {"uses alone", "val n = 1\nval m = [[n]] + [[^n]]\n", false},
      {"a parameter", "val f = ([[x]]: Int32) =>\n  val y = [[x]]\n  [[^x]] + y\n", true},
      {"the inner binding only", "val x = 1\nval f = () =>\n  val [[x]] = \"s\"\n  [[^x]]\nval g = x\n", true},
      {"a name exported by an untitled document stays in it", "export val [[^e]] = 1\nval f = [[e]]\n", true},
      {"emoji before the cursor", "val [[s]] = \"x\"\nval t = [\"\xF0\x9F\x98\x80\", [[^s]], [[s]]]\n", true},
      {"CRLF line ends", "val [[a]] = 1\r\nval b = [[a]]\r\nval c = [[^a]]\r\n", true},
      {"nothing under the cursor", "val a = 1\n^\n", true},
  };
  for (const auto& c : cases) {
    Fixture fx(c.fixture);
    auto got = references(fx.analysis, fx.cursor(), c.include_declaration, kUntitled, kNoIndex);
    auto marked = fx.marked();
    // The full list is compared, so a missing, extra or misplaced occurrence fails. Nothing under
    // the cursor must give no value at all, not an empty list.
    EXPECT_EQ(got, marked.empty() ? std::nullopt : std::optional(marked)) << c.what;
  }
}

TEST(DocumentHighlightFeature, DeclarationWritesAndUsesRead) {
  struct Case {
    const char* what;
    std::string fixture;
  };
  // The first marked range is the write, the others reads.
  std::vector<Case> cases = {
      {"a variable", "val [[n]] = 1\nval m = [[n]] + [[^n]]\n"},
      {"from the declaration", "val [[^n]] = 1\nval m = [[n]]\n"},
      {"a call above the declaration is the write",
       "val r = () => [[twi^ce]](2)\nval [[twice]] = (n: Int32) => n * 2\n"},
      {"the inner binding only", "val x = 1\nval f = () =>\n  val [[x]] = \"s\"\n  [[^x]]\nval g = x\n"},
      {"a lambda parameter", "val f = ([[^a]]: Int32) => [[a]] * [[a]]\n"},
      {"a variable narrowed by a test", kNarrowed("val [[hit]]", "[[hit]]", "[[hi^t]]")},
      {"white space", "val n = 1\n  ^  \nval m = n\n"},
  };
  for (const auto& c : cases) {
    Fixture fx(c.fixture);
    // Stays without a value when the fixture has no marks, so the white space row expects no
    // answer rather than an empty list.
    std::optional<std::vector<DocumentHighlight>> expected;
    for (Range r : fx.src.ranges()) {
      if (!expected) expected.emplace();
      expected->push_back({r, expected->empty() ? DocumentHighlightKind::write : DocumentHighlightKind::read});
    }
    EXPECT_EQ(document_highlights(fx.analysis, fx.cursor()), expected) << c.what;
  }
}

TEST(DocumentSymbolFeature, TopLevelDeclarationsFromTheParse) {
  // Each marked range is a symbol's range; a declaration's span is its keyword,
  // so a name after it cannot be the selection and the range stands in.
  struct Case {
    const char* what;
    const char* fixture;
    // Names and kinds pair up by index with the marked ranges, so both must be in document order.
    std::vector<std::pair<std::string, SymbolKind>> expected;
  };
  // A val bound to a lambda is a function, other val and var declarations are variables, and a
  // type is reported as a class. Only top-level declarations that bind a single name count, so
  // inner and the destructured a and b are absent.
  std::vector<Case> cases = {
      {"a function, then a variable",
       "[[val]] f = (x: Int32) => x\n[[val]] n = 1\n",
       {{"f", SymbolKind::function}, {"n", SymbolKind::variable}}},
      {"var, type and exported declarations",
       "export [[var]] v = 1\nexport [[type]] T = Int32\n",
       {{"v", SymbolKind::variable}, {"T", SymbolKind::class_}}},
      {"destructuring, imports and expressions give none",
       "import { trim } from \"std/string\"\nval { a, b } = { \"a\": 1, \"b\": 2 }\ntrim(\"x\")\n",
       {}},
      {"nested declarations are not listed",
       "[[val]] f = () =>\n  val inner = 1\n  inner\n",
       {{"f", SymbolKind::function}}},
      {"type errors change nothing", "[[val]] bad: Int32 = \"s\"\n", {{"bad", SymbolKind::variable}}},
      {"what a broken text recovers",
       "[[val]] a = )\n[[val]] c = 3\n",
       {{"a", SymbolKind::variable}, {"c", SymbolKind::variable}}},
      {"emoji and CRLF",
       "[[val]] e = \"\xF0\x9F\x98\x80\"\r\n[[val]] \xC3\xA9t\xC3\xA9 = 2\r\n",
       {{"e", SymbolKind::variable}, {"\xC3\xA9t\xC3\xA9", SymbolKind::variable}}},
      {"an empty document", "", {}},
  };
  for (const auto& c : cases) {
    AnnotatedSource src = annotated(c.fixture);
    LineIndex lines(src.text);
    std::vector<DocumentSymbol> expected;
    auto ranges = src.ranges();
    // Must stop the test on a mismatch, because the loop below uses one index for both lists and
    // would read past the end of the shorter one.
    ASSERT_EQ(ranges.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < ranges.size(); ++i)
      expected.push_back({c.expected[i].first, std::nullopt, c.expected[i].second, ranges[i], ranges[i], std::nullopt});
    // The input is the parse alone, with no type check, which is why the row with a type error
    // expects its symbol as usual.
    EXPECT_EQ(document_symbols(parse_text(src.text), lines), expected) << c.what;
  }
}

TEST(WorkspaceSymbolFeature, SubsequenceMatchOverTheIndex) {
  // The module z is added before a, and alpha is exported by both, so the expected order cannot
  // come from insertion: names sort first, then module keys.
  ModuleIndex index;
  index["/w/z.kiv"] = parse_exports("export val alpha = 1\nexport val beta = 2\nexport type Shape = Int32\n", "/w");
  index["/w/a.kiv"] = parse_exports("export val zeta = 1\nexport val alpha = 2\nexport val caf\xC3\xA9 = 3\n", "/w");
  // Two entries must stay out of the results: alphabet, from a module flagged is_std, and alpine,
  // whose key is not an absolute path. The empty query shows this, as it lists the other six
  // exports and neither of these.
  index["std/fake"] = parse_exports("export val alphabet = 1\n", "");
  index["std/fake"].is_std = true;
  index["rel.kiv"] = parse_exports("export val alpine = 1\n", "");
  struct Case {
    const char* query;
    std::vector<std::string> expected;  // name, then the module's key
  };
  // A query matches when its characters occur in the name in the same order, with gaps allowed.
  // "SHP" finds S, h and p in Shape, and "ta" finds beta, but "at" does not, as no t follows the a
  // there. Sorting is by bytes, which puts the capital S of Shape before the lower-case names.
  std::vector<Case> cases = {
      {"",
       {"Shape /w/z.kiv", "alpha /w/a.kiv", "alpha /w/z.kiv", "beta /w/z.kiv", "caf\xC3\xA9 /w/a.kiv",
        "zeta /w/a.kiv"}},
      {"aa", {"alpha /w/a.kiv", "alpha /w/z.kiv"}},  // a, then a later a
      {"ta", {"beta /w/z.kiv", "zeta /w/a.kiv"}},
      {"at", {}},                   // the letters in the other order
      {"SHP", {"Shape /w/z.kiv"}},  // ASCII case folds
      {"\xC3\xA9", {"caf\xC3\xA9 /w/a.kiv"}},
      {"\xC3\x89", {}},  // no folding beyond ASCII
      {"alphabets", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& s : workspace_symbols(index, c.query)) {
      // Shape is a type, and it too comes back as a variable.
      EXPECT_EQ(s.kind, SymbolKind::variable);
      got.push_back(s.name + " " + s.location.uri.substr(std::string("file://").size()));
    }
    EXPECT_EQ(got, c.expected) << c.query;
  }
  // The range is the export's recorded span in the module's text.
  auto shape = workspace_symbols(index, "Shape");
  // Guards the element access below, which would be undefined on an empty result.
  ASSERT_EQ(shape.size(), 1u);
  EXPECT_EQ(shape[0].location.range, (Range{{2, 7}, {2, 11}}));
}

TEST(RenameFeature, WithinTheDocument) {
  struct Case {
    const char* what;
    std::string fixture;
    std::string expected;  // "null" for no answer
  };
  // The new name is k in all rows. Whole results are compared, so text that merely resembles the
  // old name must survive: renaming the parameter x leaves x2 alone, and renaming the inner x
  // leaves the outer x and its use in g.
  std::vector<Case> cases = {
      {"a variable at its declaration and uses", "val n^ = 1\nval m = n + n\n", "val k = 1\nval m = k + k\n"},
      {"a parameter", "val f = (x: Int32) => ^x * x\nval x2 = f(1)\n", "val f = (k: Int32) => k * k\nval x2 = f(1)\n"},
      {"the inner binding only", "val x = 1\nval f = () =>\n  val x = \"s\"\n  ^x\nval g = x\n",
       "val x = 1\nval f = () =>\n  val k = \"s\"\n  k\nval g = x\n"},
      {"an export of an untitled document", "export val e = 1\nval f = ^e\n", "export val k = 1\nval f = k\n"},
      {"inside an interpolation", "val n = 1\nval s = \"${^n}!\"\n", "val k = 1\nval s = \"${k}!\"\n"},
      {"emoji before the cursor", "val s = \"x\"\nval t = [\"\xF0\x9F\x98\x80\", ^s]\n",
       "val k = \"x\"\nval t = [\"\xF0\x9F\x98\x80\", k]\n"},
      {"CRLF line ends", "val a = 1\r\nval b = ^a\r\n", "val k = 1\r\nval b = k\r\n"},
      {"a narrowed variable from its declaration, every use", kNarrowed("val h^it", "hit", "hit"),
       kNarrowed("val k", "k", "k")},
      {"nothing under the cursor", "val a = 1\n^\n", "null"},
  };
  for (const auto& c : cases) {
    Fixture fx(c.fixture);
    auto answer = rename(fx.analysis, fx.cursor(), "k", kUntitled, kNoIndex, fx.context());
    // The message is read only when the check fails, which is exactly when refusal has a value, so
    // the dereference is valid.
    EXPECT_FALSE(answer.refusal) << c.what << ": " << answer.refusal->message;
    // No edit and no refusal together mean that there was nothing to rename; only a row that
    // expects "null" may end here.
    if (!answer.edit) {
      EXPECT_EQ("null", c.expected) << c.what;
      continue;
    }
    // Stops before the lookup below if the edit touches another document or none, since at()
    // throws for a missing key.
    ASSERT_EQ(answer.edit->changes.size(), 1u) << c.what;
    ASSERT_TRUE(answer.edit->changes.count(kUri)) << c.what;
    std::string result = applied(fx.src.text, answer.edit->changes.at(kUri));
    EXPECT_EQ(result, c.expected) << c.what;
    // A fixture that checks keeps checking.
    if (fx.analysis.check.succeeded) {
      // Catches an edit that leaves a use behind or binds it to something of another type.
      // Fixtures that fail to check from the start are left out, as their result could not pass
      // either.
      EXPECT_TRUE(analyze(result, std::nullopt).check.succeeded) << c.what;
    }
  }
}

TEST(RenameFeature, RefusedOrEmpty) {
  struct Case {
    const char* what;
    const char* fixture;
    std::string new_name;
    std::optional<RenameRefusal::Kind> refused;  // none: an empty edit
    std::string message;
  };
  const char* const kUse = "val n = 1\nval m = ^n\n";
  // In the capture row, renaming limit to n would give "(n: Int32) => n + n". Both names are
  // Int32, so the result would still type-check while reading the parameter twice. The refusal
  // therefore cannot rest on type errors alone; it has to notice that a name now refers to
  // something else.
  std::vector<Case> cases = {
      {"two words", kUse, "not valid", RenameRefusal::invalid_name, "'not valid' is not a valid name"},
      {"an empty name", kUse, "", RenameRefusal::invalid_name, "The new name is empty"},
      {"a keyword", kUse, "match", RenameRefusal::invalid_name, "'match' is a keyword, not a name"},
      {"a literal keyword", kUse, "null", RenameRefusal::invalid_name, "'null' is a keyword, not a name"},
      {"a leading digit", kUse, "2n", RenameRefusal::invalid_name, "'2n' is not a valid name: it starts with a digit"},
      {"a name with a sign in it", kUse, "n-1", RenameRefusal::invalid_name, "'n-1' is not a valid name"},
      {"the same name", kUse, "n", std::nullopt, ""},
      // The new name is a lambda's parameter: the outer name it reads would be captured.
      {"a name the edit would capture", "val li^mit = 10\nval f = (n: Int32) => n + limit\n", "n",
       RenameRefusal::breaks_module, "Renaming would break untitled:doc: line 2: "},
      {"a name clashing with another declaration", "val a^ = 1\nval b = \"s\"\nval c: Int32 = a\n", "b",
       RenameRefusal::breaks_module, "Renaming would break untitled:doc: line "},
  };
  for (const auto& c : cases) {
    Fixture fx(c.fixture);
    auto answer = rename(fx.analysis, fx.cursor(), c.new_name, kUntitled, kNoIndex, fx.context());
    // Renaming to the same name is a success with an edit that changes nothing. The comparison
    // with WorkspaceEdit{} also requires the edit to be present, which tells this outcome from
    // having nothing under the cursor.
    if (!c.refused) {
      EXPECT_FALSE(answer.refusal) << c.what;
      EXPECT_EQ(answer.edit, WorkspaceEdit{}) << c.what;
      continue;
    }
    // An answer holds a refusal or an edit, not both, so a refused rename leaves nothing a caller
    // could apply by mistake.
    EXPECT_FALSE(answer.edit) << c.what;
    // Ends the test here if there is no refusal, because the checks below dereference it.
    ASSERT_TRUE(answer.refusal) << c.what;
    EXPECT_EQ(answer.refusal->kind, *c.refused) << c.what;
    EXPECT_TRUE(answer.refusal->message.starts_with(c.message)) << c.what << ": " << answer.refusal->message;
  }
}

}  // namespace
}  // namespace kiv::lsp
