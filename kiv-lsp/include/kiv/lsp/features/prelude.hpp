#pragma once
// The prelude: the exported plain-named values of std/iter, std/array, std/string and
// std/object with their type texts, which member completion offers.
#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv/check/program.hpp"
#include "kiv/parse/syntax.hpp"

namespace kiv::lsp {

inline constexpr std::array<std::string_view, 4> PRELUDE_MODULES = {"std/iter", "std/array", "std/string",
                                                                    "std/object"};

struct PreludeEntry {
  std::string name;
  std::string module;
  std::string type_text;  // the checker's text form, not yet rendered for the editor
  friend bool operator==(const PreludeEntry&, const PreludeEntry&) = default;
};

// Every name a `val` target pattern binds, rest names included.
void pattern_names(const parse::Pattern& pattern, std::set<std::string>& names);

// (name, type) of each `val` with a plain name, in statement order, exported or not.
std::vector<std::pair<std::string, check::Type>> named_value_types(const std::vector<check::TypedStmt>& stmts);

// Where the prelude's module texts come from: the embedded catalogue, or fixtures.
using ModuleSourceLookup = std::function<std::optional<std::string_view>(std::string_view path)>;

// The entries of the given modules, each checked as a standard-library module with
// its imports resolved afresh; a module that fails its check contributes nothing.
std::vector<PreludeEntry> build_prelude(const std::vector<std::string_view>& paths, const ModuleSourceLookup& source);

}  // namespace kiv::lsp
