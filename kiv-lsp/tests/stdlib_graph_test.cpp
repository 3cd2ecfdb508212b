#include <gtest/gtest.h>

#include <map>
#include <set>

#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/stdlib.hpp"

namespace kiv::lsp {
namespace {

// The server checks each standard-library module once per process; that answer
// equals a fresh one only while every module imports catalogue modules alone and
// no import chain returns to where it began.
TEST(StdlibGraph, ImportsOnlyCatalogueModulesWithoutCycles) {
  std::map<std::string, std::set<std::string>> imports;
  for (auto path : STD_MODULES) {
    ParsedText parsed = parse_text(*std_module_source(path));
    auto& out = imports[std::string(path)];
    for (const auto& stmt : parsed.program.stmts)
      if (auto* import = stmt.as<parse::Stmt::Import>()) {
        EXPECT_TRUE(std_module_source(import->path)) << path << " imports " << import->path;
        out.insert(std::string(import->path));
      }
  }
  enum class Mark { none, open, done };
  std::map<std::string, Mark> marks;
  std::vector<std::string> chain;
  std::function<void(const std::string&)> visit = [&](const std::string& path) {
    Mark& mark = marks[path];
    if (mark == Mark::done) return;
    if (mark == Mark::open) {
      std::string shown;
      for (const auto& p : chain) shown += p + " -> ";
      ADD_FAILURE() << "import cycle: " << shown << path;
      return;
    }
    mark = Mark::open;
    chain.push_back(path);
    for (const auto& next : imports[path]) visit(next);
    chain.pop_back();
    marks[path] = Mark::done;
  };
  for (const auto& [path, _] : imports) visit(path);
}

}  // namespace
}  // namespace kiv::lsp
