#include <gtest/gtest.h>

#include <map>

#include "kiv/lsp/features/prelude.hpp"
#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/stdlib.hpp"

namespace kiv::lsp {
namespace {

std::vector<std::string> described(const std::vector<PreludeEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.module + " " + e.name + ": " + e.type_text);
  return out;
}

TEST(Prelude, EntriesInModuleThenDeclarationOrder) {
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
  auto lookup = [&](std::string_view path) -> std::optional<std::string_view> {
    auto it = sources.find(path);
    if (it == sources.end()) return std::nullopt;
    return it->second;
  };
  auto entries = build_prelude({"fx/two", "fx/missing", "fx/broken", "fx/one"}, lookup);
  EXPECT_EQ(described(entries), (std::vector<std::string>{
                                    "fx/two twice: (Int32) => Int32",
                                    "fx/one show: (Int32) => String",
                                    "fx/one show: (String) => String",
                                    "fx/one limit: Int32",
                                }));
}

TEST(Prelude, RealModulesBuildOnce) {
  const auto& first = PRELUDE();
  const auto& second = PRELUDE();
  EXPECT_EQ(&first, &second);
  for (const auto& e : first)
    EXPECT_NE(std::find(PRELUDE_MODULES.begin(), PRELUDE_MODULES.end(), e.module), PRELUDE_MODULES.end());
  // Each module's entries are its exported plain-named values, in declaration order.
  auto module_order = [](std::string_view m) {
    return std::find(PRELUDE_MODULES.begin(), PRELUDE_MODULES.end(), m) - PRELUDE_MODULES.begin();
  };
  for (std::size_t i = 1; i < first.size(); ++i)
    EXPECT_LE(module_order(first[i - 1].module), module_order(first[i].module));
  for (const auto& e : first) EXPECT_NE(e.name.front(), '_') << e.name;
}

}  // namespace
}  // namespace kiv::lsp
