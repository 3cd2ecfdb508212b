/*
 * Runs completion at a cursor written as ^ in short source texts and compares the rendered items,
 * order included, with expected lines. Each test sets up a CompletionFixture and mostly hands a
 * table to run_table; every row is analyzed afresh, while prelude, index and module types stay in
 * the fixture between rows. The tests go by cursor position: import path, after a dot, type, plain
 * name and keyword. The number after a label is the protocol's item kind: 3 function, 6 variable,
 * 7 class, 9 module, 12 value, 14 keyword, 17 file.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "completion_harness.hpp"
#include "kiv/lsp/stdlib.hpp"
#include "temp_tree.hpp"

namespace kiv::lsp {
namespace {

using testing::CompletionFixture;
using testing::shown;
using Lines = std::vector<std::string>;

// One row: what is printed on a mismatch, the fixture holds the cursor mark, and expected is the
// whole reply in order, so an empty list means that nothing may be offered.
struct Case {
  std::string what, fixture;
  Lines expected;
};

// The fixture comes by reference because completing needs its state, so whatever a test sets on it
// before the call holds for all rows.
void run_table(CompletionFixture& fx, const std::vector<Case>& cases, bool with_data = false) {
  for (const auto& c : cases) EXPECT_EQ(shown(fx.complete(c.fixture), with_data), c.expected) << c.what;
}

TEST(Completion, ImportPaths) {
  testing::TempTree tree;
  // The files are empty and two of them are still expected as modules, so it is the name that
  // decides, not the content.
  for (auto name : {"util.kiv", "Zed.kiv", "helper.test.kiv", "notes.txt", ".kiv"}) tree.write(name, "");
  CompletionFixture fx;
  // Without a directory there would be no place to look for siblings. The document main.kiv is not
  // written to the tree, so the local modules counted below are Zed and util.
  fx.dir = tree.root();
  fx.uri = "file://" + tree.path("main.kiv");
  run_table(
      fx,
      {
          {"catalogue paths by prefix, sorted",
           "import { x } from \"std/st^",
           {"std/stream 9 : stdlib module", "std/string 9 : stdlib module"}},
          {"a foreign import", "import foreign \"std/i^", {"std/io 9 : stdlib module", "std/iter 9 : stdlib module"}},
          {"sibling files by stem", "import { x } from \"u^", {"util 17 : local module"}},
          {"\"./\" matches no file", "import { x } from \"./^", {}},
      });
  auto all = shown(fx.complete("import { x } from \"^"));
  // ASSERT ends the test on a wrong count, because front() and back() are undefined on an empty
  // vector.
  ASSERT_EQ(all.size(), std_module_count + 2);      // no ".test" module, no ".kiv" alone, no text file
  EXPECT_EQ(all.front(), "Zed 17 : local module");  // upper case sorts first
  EXPECT_EQ(all.back(), "util 17 : local module");
  // The order is by bytes over both kinds of module together: Z comes before the s of std/, and u
  // after it.
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  // Past the closing quote the line is an import statement again.
  EXPECT_EQ(shown(fx.complete("import { x } from \"std/io\" a^")), Lines({"as 14"}));
}

TEST(Completion, AfterADot) {
  CompletionFixture fx;
  // The first parameter is matched with the receiver. For an Int32[] with nothing typed, map and
  // len fit, trim and the two zips do not, and size is no function. Replies keep the order of this
  // table, so map stands before len.
  fx.prelude = {{"map", "std/iter", "(T[], (T) => U) => U[]"},
                {"trim", "std/string", "(String) => String"},
                {"len", "std/array", "(T[]) => Int32"},
                {"zip2", "std/iter", "(Int32, String) => Null"},
                {"zip3", "std/iter", "(Int32, String, Boolean) => Null"},
                {"size", "std/object", "Int32"}};
  // The receiver fills the first parameters, and $0 puts the cursor where work remains: map still
  // needs its callback, giving map($0), while len needs nothing more, giving len()$0. The tuple
  // (1, "a") fills two, so zip2 is complete and zip3 still lacks its Boolean. With a "(" right
  // after the cursor there is no snippet, as that would double the parentheses. An emoji is four
  // bytes but two UTF-16 units, so mixed-up offsets would show in that row.
  run_table(fx, {
                    {"an array receiver",
                     "val len = (v: Int32[]) => 1\nval xs = [1, 2]\nval r = xs.^len()",
                     {"map 3 : (T[], (T) => U) => U[]  (from std/iter) | from std/iter => map($0)/2",
                      "len 3 : (T[]) => Int32  (from std/array) | from std/array => len()$0/2"}},
                    {"a string receiver and a prefix",
                     "val trim = (v: String) => v\nval s = \"a\"\nval r = s.t^rim()",
                     {"trim 3 : (String) => String  (from std/string) | from std/string => trim()$0/2"}},
                    {"emoji before the cursor",
                     "val trim = (v: String) => v\nval s = \"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\"\nval r = s.t^rim()",
                     {"trim 3 : (String) => String  (from std/string) | from std/string => trim()$0/2"}},
                    {"a tuple of literals supplies two arguments",
                     "val r = (1, \"a\").z^",
                     {"zip2 3 : (Int32, String) => Null  (from std/iter) | from std/iter => zip2()$0/2",
                      "zip3 3 : (Int32, String, Boolean) => Null  (from std/iter) | from std/iter => zip3($0)/2"}},
                    {"a \"(\" after the cursor",
                     "val s = \"a\"\ns.t^(",
                     {"trim 3 : (String) => String  (from std/string) | from std/string"}},
                    {"a receiver nothing typed accepts every function",
                     "nothing.l^",
                     {"len 3 : (T[]) => Int32  (from std/array) | from std/array => len()$0/2"}},
                    {"no declared names or keywords after a dot", "val item = 1\nval s = \"a\"\ns.i^", {}},
                });
  // The prelude's data names its module, but no owner.
  auto items = fx.complete("val s = \"a\"\ns.t^");
  // The size is asserted first because items[0] below needs an element.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].data->dump(), R"({"module":"std/string","name":"trim","uri":"untitled:doc"})");
}

// Right after the dot nothing is typed yet and the line does not parse; the receiver
// still decides what is offered, as it does once a word follows.
TEST(Completion, RightAfterADot) {
  testing::TempTree tree;
  // The receiver's element type comes from this file, so it has to exist on disk and the fixture's
  // directory has to point at the tree.
  tree.write("model.kiv", "export type Item = { \"name\": String }\nexport type Order = { \"items\": Item[] }\n");
  CompletionFixture fx;
  fx.dir = tree.root();
  fx.uri = "file://" + tree.path("main.kiv");
  fx.prelude = {{"toUpper", "std/string", "(String) => String"},
                {"some", "std/iter", "(T[], (T) => Boolean) => Boolean"},
                {"sort", "std/array", "(T[]) => T[]"},
                {"len", "std/array", "(T[]) => Int32"}};
  // The text ends in the bare dot; each row adds the cursor and whatever follows it.
  const std::string stock = "import { Item, Order } from \"./model\"\nval stock: Item[] = []\nval probe = stock.";
  // The order is the prelude's with toUpper left out, since it takes a String and not an array.
  // The rows below pick entries by index: the prefix so keeps some and sort, entries 0 and 1.
  const Lines array_functions = {
      "some 3 : (T[], (T) => Boolean) => Boolean  (from std/iter) | from std/iter => some($0)/2",
      "sort 3 : (T[]) => T[]  (from std/array) | from std/array => sort()$0/2",
      "len 3 : (T[]) => Int32  (from std/array) | from std/array => len()$0/2"};
  run_table(fx, {
                    {"nothing after the dot: no type names, no string functions", stock + "^", array_functions},
                    {"the same receiver with a word", stock + "so^", {array_functions[0], array_functions[1]}},
                    {"a line below the dot", stock + "^\nval after = 1\n", array_functions},
                    {"a tuple receiver: only functions that take both", "val n = 1\nval probe = (n, \"a\").^", {}},
                });
  // A receiver whose type nothing knows takes every function, but still no type or keyword.
  EXPECT_EQ(shown(fx.complete("import { Item, Order } from \"./model\"\nval probe = nothing.^")),
            Lines({"toUpper 3 : (String) => String  (from std/string) | from std/string => toUpper()$0/2",
                   array_functions[0], array_functions[1], array_functions[2]}));
}

TEST(Completion, TypePositions) {
  CompletionFixture fx;
  // Table order is not alphabetical: Int8 stands before Int16, and Iterator before Iterable. Names
  // the document declares follow the built-in ones, as Item and Ea show. In the generic lambda row
  // Eb also begins with E but belongs to g, so it must be missing.
  run_table(fx, {
                    {"built-in names in table order", "val x: In^", {"Int8 7", "Int16 7", "Int32 7", "Int64 7"}},
                    {"inside a written type, declared parameters after the table",
                     "type Box<Item> = { \"v\": It^ }",
                     {"Iterator 7", "Iterable 7", "Item 7"}},
                    {"a generic lambda's parameters only where the cursor is",
                     "val f = <Ea>(x: E^) => x\nval g = <Eb>(y: Int32) => y\n",
                     {"Error 7", "Ea 7"}},
                    {"every type declaration counts, wherever the cursor",
                     "val x: Po^ = 1\ntype Point = { \"x\": Int32 }\n",
                     {"Point 7"}},
                    {"an exported alias being written", "export type T = Str^", {"String 7"}},
                    {"a colon inside an open brace is an object key", "val p = { \"k\": In^", {}},
                });
}

TEST(Completion, PlainNames) {
  CompletionFixture fx;
  const std::string block =
      "val total = 1\n"
      "val add = (a: Int32, b: Int32) => a + b\n"
      "val run = () =>\n"
      "  val inner = 2\n"
      "  ^\n"
      "  val later = inner\n"
      "  later\n"
      "val other = () =>\n"
      "  val hidden = 3\n"
      "  hidden\n";
  auto names = shown(fx.complete(block));
  // Looks for an item by its exact label: rfind from position 0 can match at the start alone, and
  // the added space stops total from matching a longer name such as totals.
  auto has = [&](std::string_view label) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& s) { return s.rfind(std::string(label) + " ", 0) == 0; });
  };
  EXPECT_TRUE(has("later")) << "a name declared after the cursor in the cursor's block";
  EXPECT_TRUE(has("inner"));
  EXPECT_TRUE(has("total"));
  // Only the text before the cursor filters, so t^t offers total as well as tt. The row with é is
  // not narrowed: x and the keywords come too, though without val, var, type or import, because
  // the cursor stands after "=". The doubled size has no type in its one item. Inside a string
  // nothing is offered until ${ opens code, and again nothing once } closes it.
  run_table(
      fx,
      {
          {"declared names with their types, then keywords",
           "val total = 1\nval tt = 2\nt^t",
           {"tt 6 : Int32", "total 6 : Int32", "type 14", "then 14", "true 14"}},
          {"a function gets its snippet",
           "val add = (a: Int32) => a\nad^d(1)",
           {"add 3 : (Int32) => Int32 => add($0)/2"}},
          {"a local binding and a declared name of the same text give one item",
           "val size = 1\nval f = () =>\n  val size = \"s\"\n  si^\n",
           {"size 6"}},
          {"a non-ASCII first letter is a name",
           "val \xC3\xA9t\xC3\xA9 = 1\nval x = \xC3\xA9^",
           {"\xC3\xA9t\xC3\xA9 6", "x 6", "if 14", "then 14", "else 14", "match 14", "is 14", "has 14", "when 14",
            "true 14", "false 14", "null 14"}},
          {"a new name is being written", "val na^", {}},
          {"inside a string", "val s = \"abc^", {}},
          {"after a comment start", "val total = 1\n// to^", {}},
          {"inside an open interpolation", "val total = 1\nval s = \"v ${to^", {"total 6"}},
          {"after the interpolation closed", "val total = 1\nval s = \"v ${total} to^", {}},
          {"a record pattern's rest name has no type", "val { a, ...rest } = { \"a\": 1, \"b\": 2 }\nre^", {"rest 6"}},
          {"a var's written annotation", "var count: Int32 = 0\nco^", {"count 6 : Int32"}},
      });
}

TEST(Completion, Keywords) {
  CompletionFixture fx;
  // The keyword import shows whether the cursor counts as a statement's start. An operator left
  // open above a blank line continues the expression, so import is missing, but a comment line in
  // between brings it back. The bytes C0 A0 would decode to a space, 0x20, if overlong forms were
  // accepted; the "+" would then end its line and import would vanish.
  run_table(fx, {
                    {"at a statement's start", "v^", {"val 14", "var 14"}},
                    {"after \"=\" no statement keywords", "val x = i^", {"if 14", "is 14"}},
                    {"at a statement's start after a complete line", "val x = 1\ni^", {"import 14", "if 14", "is 14"}},
                    {"a blank line below an open operator", "val x = 1 +\n\n  i^", {"if 14", "is 14"}},
                    {"an overlong encoding of a space is no white space",
                     "val x = 1 +\xC0\xA0\ni^",
                     {"import 14", "if 14", "is 14"}},
                    {"below a comment-only line", "val x = 1 +\n// note\ni^", {"import 14", "if 14", "is 14"}},
                    {"on a line beginning \"import\"", "   import { a } f^", {"from 14"}},
                    {"inside an import statement", "import { a^ } from \"std/io\"", {"as 14", "a 12 | from std/io"}},
                });
}

}  // namespace
}  // namespace kiv::lsp
