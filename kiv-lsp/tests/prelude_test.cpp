/*
 * Pins which exports of the library modules become prelude entries, in what order, and how they
 * surface as member completions. The first test feeds build_prelude an in-memory table of sources;
 * the others take the prelude that WorkspaceState gives for the real modules. Names, types and
 * overload order are compared exactly, so a changed or moved library declaration can fail here
 * without any change to the language server.
 */
#include <gtest/gtest.h>

#include <map>

#include "completion_harness.hpp"
#include "kiv/lsp/features/prelude.hpp"
#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/stdlib.hpp"
#include "kiv/lsp/workspace_state.hpp"

namespace kiv::lsp {
namespace {

// Flattens each entry to one string, so that a single vector comparison covers module, name, type,
// order and repeated overloads.
std::vector<std::string> described(const std::vector<PreludeEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.module + " " + e.name + ": " + e.type_text);
  return out;
}

TEST(Prelude, EntriesInModuleThenDeclarationOrder) {
  // std::less<> lets find take the string_view that the lookup receives without building a
  // std::string from it.
  std::map<std::string, std::string, std::less<>> sources = {
      {"fx/one",
       "export val show = (n: Int32) => \"int\"\n"
       "val hidden = (n: Int32) => n\n"
       "export val show = (s: String) => s\n"
       "export val _internal = (n: Int32) => n\n"
       "export type Pair = [Int32, Int32]\n"
       "export val { a, b } = { \"a\": 1, \"b\": 2 }\n"
       "export var counter = 0\n"
       "export val limit = 10\n"},
      {"fx/broken", "export val bad: Int32 = \"no\"\n"},
      {"fx/two", "export val twice = (n: Int32) => n * 2\n"},
  };
  // The view handed back points into the map's own strings, so sources must stay alive and
  // unchanged while it is in use.
  auto lookup = [&](std::string_view path) -> std::optional<std::string_view> {
    auto it = sources.find(path);
    if (it == sources.end()) return std::nullopt;
    return it->second;
  };
  // The order of this list decides the order of the result, not the map's sorted keys: fx/two
  // comes before fx/one. fx/missing has no source and fx/broken binds a String to an Int32; both
  // give no entries and do not stop the modules after them. From fx/one, the unexported value, the
  // underscore name, the type, the destructuring pattern and the var drop out, while both
  // overloads of show stay.
  auto entries = build_prelude({"fx/two", "fx/missing", "fx/broken", "fx/one"}, lookup);
  EXPECT_EQ(described(entries), (std::vector<std::string>{
                                    "fx/two twice: (Int32) => Int32",
                                    "fx/one show: (Int32) => String",
                                    "fx/one show: (String) => String",
                                    "fx/one limit: Int32",
                                }));
}

TEST(Prelude, RealModulesBuildOnce) {
  WorkspaceState workspace;
  const auto& first = workspace.prelude();
  const auto& second = workspace.prelude();
  // Addresses are compared, not contents: the second call must hand back the very same vector.
  EXPECT_EQ(&first, &second);
  for (const auto& e : first)
    EXPECT_NE(std::find(PRELUDE_MODULES.begin(), PRELUDE_MODULES.end(), e.module), PRELUDE_MODULES.end());
  // Each module's entries are its exported plain-named values, in declaration order.
  auto module_order = [](std::string_view m) {
    // A module that is not in the list would get the index one past the end; the loop above
    // already reports that case.
    return std::find(PRELUDE_MODULES.begin(), PRELUDE_MODULES.end(), m) - PRELUDE_MODULES.begin();
  };
  // Compares each entry with the one before it. Equal indexes are allowed because neighbours often
  // come from the same module.
  for (std::size_t i = 1; i < first.size(); ++i)
    EXPECT_LE(module_order(first[i - 1].module), module_order(first[i].module));
  for (const auto& e : first) EXPECT_NE(e.name.front(), '_') << e.name;
}

TEST(Prelude, RealModulesInDeclarationOrder) {
  std::map<std::string, std::vector<std::string>> names;
  std::map<std::string, std::vector<std::string>> types;  // by name, overloads in order
  WorkspaceState workspace;
  for (const auto& e : workspace.prelude()) {
    names[e.module].push_back(e.name);
    types[e.name].push_back(e.type_text);
  }
  auto head = [&](const std::string& module, std::size_t n) {
    // For a module without entries, operator[] inserts an empty list and std::min brings the count
    // down to 0, so head returns an empty vector and the comparison fails cleanly instead of
    // reading past the end.
    auto& all = names[module];
    return std::vector<std::string>(all.begin(), all.begin() + std::min(n, all.size()));
  };
  // One entry per overload, where the module declares it.
  EXPECT_EQ(head("std/iter", 8),
            (std::vector<std::string>{"for", "while", "while", "range", "range", "iterOf", "iter", "concat"}));
  EXPECT_EQ(head("std/array", 5),
            (std::vector<std::string>{"push", "slice", "arrayAllocate", "arrayAllocateFilled", "length"}));
  EXPECT_EQ(head("std/string", 5), (std::vector<std::string>{"trim", "trimStart", "trimEnd", "toUpper", "toLower"}));
  EXPECT_EQ(names["std/object"], (std::vector<std::string>{"keys", "values", "entries", "entries", "fromEntries",
                                                           "merge", "pick", "omit", "mapValues", "get", "isEmpty",
                                                           "error", "isError", "isOk", "isNull", "unwrapOr"}));
  EXPECT_EQ(types["range"], (std::vector<std::string>{"(Int32, Int32) => Iterator<Int32>",
                                                      "(Int32, Int32, Int32) => Iterator<Int32>"}));
  // Must be an ASSERT, since the next line indexes both elements.
  ASSERT_EQ(types["entries"].size(), 2u);
  EXPECT_NE(types["entries"][0], types["entries"][1]);
  EXPECT_EQ(types["trim"], (std::vector<std::string>{"(String) => String"}));
  // Private helpers stay out, "_" names too.
  for (const char* hidden : {"_materialise", "_mergeSorted", "_length", "_chars"}) EXPECT_FALSE(types.count(hidden));
}

TEST(Prelude, RealEntriesAsMemberCompletions) {
  testing::CompletionFixture fx;
  fx.prelude = WorkspaceState().prelude();
  // A member nothing declares leaves the receiver untyped: every module's entries qualify.
  EXPECT_EQ(testing::shown(fx.complete("val r = 1.ran^")),
            (std::vector<std::string>{
                "range 3 : (Int32, Int32) => Iterator<Int32>  (from std/iter) | from std/iter => range($0)/2",
                "range 3 : (Int32, Int32, Int32) => Iterator<Int32>  (from std/iter) | from std/iter => range($0)/2",
            }));
  // The receiver takes the place of the first parameter. trimStart has no other, so $0 comes after
  // the closed parentheses, whereas range above still needs arguments and has $0 between them.
  EXPECT_EQ(testing::shown(fx.complete("val s = \"a\"\nval r = s.trimS^")),
            (std::vector<std::string>{
                "trimStart 3 : (String) => String  (from std/string) | from std/string => trimStart()$0/2"}));
  // Type variables are shown as letters, the same name in two modules twice.
  EXPECT_EQ(testing::shown(fx.complete("val r = [1].indexO^")),
            (std::vector<std::string>{
                "indexOf 3 : (T[], T) => Int32  (from std/array) | from std/array => indexOf($0)/2",
                "indexOf 3 : (String, String) => Int32  (from std/string) | from std/string => indexOf($0)/2"}));
}

}  // namespace
}  // namespace kiv::lsp
