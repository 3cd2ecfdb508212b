#include <gtest/gtest.h>

#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/import_resolution.hpp"
#include "kiv/lsp/module_key.hpp"
#include "temp_tree.hpp"

namespace kiv::lsp {
namespace {

using testing::TempTree;

struct Resolved {
  ModuleResolution resolution;
  std::vector<std::pair<std::string, bool>> checked;  // written path, is_std
};

// Resolves `text` as if it lay in `dir`; modules named in `failing` fail their check.
Resolved resolve(const std::string& text, const std::string& dir, std::vector<std::string> failing = {}) {
  Resolved run;
  ParsedText parsed = parse_text(text);
  resolve_imports(parsed.program, dir, run.resolution,
                  [&](const ImportedModule& module, const ModuleResolution&) {
                    run.checked.emplace_back(module.written_path, module.is_std);
                    return std::find(failing.begin(), failing.end(), module.written_path) == failing.end();
                  });
  return run;
}

TEST(ImportResolution, NoImportsLeavesEverythingEmpty) {
  Resolved run = resolve("val x = 1\n", ".");
  EXPECT_TRUE(run.resolution.visited.empty());
  EXPECT_TRUE(run.resolution.order.empty());
}

TEST(ImportResolution, StandardLibraryModulesComeFromTheCatalogue) {
  Resolved run = resolve("import { print } from \"std/io\"\nimport { x } from \"std/io\"\n", "/nowhere");
  EXPECT_EQ(run.checked, (std::vector<std::pair<std::string, bool>>{{"std/io", true}}));
  EXPECT_TRUE(run.resolution.visited.count("std/io"));
}

TEST(ImportResolution, ChainIsCheckedDependenciesFirst) {
  TempTree tree;
  tree.write("a.kiv", "import { b } from \"lib/b\"\nexport val a = 1\n");
  tree.write("lib/b.kiv", "import { c } from \"c\"\nexport val b = 1\n");
  tree.write("lib/c.kiv", "export val c = 1\n");
  Resolved run = resolve("import { a } from \"a\"\n", tree.root());
  EXPECT_EQ(run.resolution.order, (std::vector<std::string>{"c", "lib/b", "a"}));
}

TEST(ImportResolution, CycleIsCutAtTheFirstRepeat) {
  TempTree tree;
  tree.write("a.kiv", "import { b } from \"b\"\n");
  tree.write("b.kiv", "import { a } from \"a\"\n");
  Resolved run = resolve("import { a } from \"a\"\n", tree.root());
  EXPECT_EQ(run.resolution.order, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(run.checked.size(), 2u);
}

TEST(ImportResolution, MissingFileAndFailedCheck) {
  TempTree tree;
  tree.write("bad.kiv", "import { ok } from \"ok\"\n");
  tree.write("ok.kiv", "export val ok = 1\n");
  Resolved run = resolve("import { n } from \"std/nothing\"\nimport { b } from \"bad\"\n", tree.root(), {"bad"});
  EXPECT_TRUE(run.resolution.visited.count(tree.path("std/nothing.kiv")));
  EXPECT_EQ(run.resolution.order, (std::vector<std::string>{"ok"}));  // its import stays, the failing module not
  EXPECT_FALSE(run.resolution.resolved.count("bad"));
}

TEST(ImportResolution, OneFileUnderTwoWrittenPathsIsResolvedOnce) {
  TempTree tree;
  tree.write("x/util.kiv", "");
  tree.write("x/user.kiv", "import { u } from \"../x/util\"\n");
  Resolved run = resolve("import { u } from \"x/util\"\nimport { v } from \"x/user\"\n", tree.root());
  EXPECT_EQ(run.resolution.order, (std::vector<std::string>{"x/util", "x/user"}));
}

TEST(ImportResolution, ModuleKeys) {
  TempTree tree;
  tree.write("real.kiv", "");
  std::filesystem::create_symlink(tree.path("real.kiv"), tree.path("alias.kiv"));
  EXPECT_EQ(module_key("std/io", "/anything"), "std/io");
  EXPECT_EQ(module_key("alias", tree.root()), tree.path("real.kiv"));
  EXPECT_EQ(module_key("absent", tree.root()), tree.path("absent.kiv"));
  EXPECT_EQ(module_key(tree.path("real"), "/elsewhere"), tree.path("real.kiv"));  // absolute ignores dir
  EXPECT_EQ(module_key("std/io.kiv", "/d"), "/d/std/io.kiv.kiv");
}

}  // namespace
}  // namespace kiv::lsp
