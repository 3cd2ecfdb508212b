#include <gtest/gtest.h>

#include <map>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/check_step.hpp"
#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/import_resolution.hpp"
#include "kiv/lsp/module_key.hpp"
#include "temp_tree.hpp"

namespace kiv::lsp {
namespace {

using testing::TempTree;

struct Resolved {
  // Tests read three parts of it: visited holds the keys that were reached, even for a missing
  // file; order holds file modules that passed, dependencies first; resolved lacks a module whose
  // check failed.
  ModuleResolution resolution;
  std::vector<std::pair<std::string, bool>> checked;  // written path, is_std
};

// Resolves `text` as if it lay in `dir`; modules named in `failing` fail their check.
Resolved resolve(const std::string& text, const std::string& dir, std::vector<std::string> failing = {}) {
  Resolved run;
  ParsedText parsed = parse_text(text);
  // The callback stands in for the type check. It matches `failing` against the path as written in
  // the import, not the module's key, so a test names "bad" rather than the file's full path.
  resolve_imports(parsed.program, dir, run.resolution, [&](const ImportedModule& module, const ModuleResolution&) {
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
  // Two imports of one module lead to a single check. The key is the written path itself, so the
  // directory, which need not exist, plays no part.
  EXPECT_EQ(run.checked, (std::vector<std::pair<std::string, bool>>{{"std/io", true}}));
  EXPECT_TRUE(run.resolution.visited.count("std/io"));
}

TEST(ImportResolution, ChainIsCheckedDependenciesFirst) {
  TempTree tree;
  tree.write("a.kiv", "import { b } from \"lib/b\"\nexport val a = 1\n");
  tree.write("lib/b.kiv", "import { c } from \"c\"\nexport val b = 1\n");
  tree.write("lib/c.kiv", "export val c = 1\n");
  // "c" is written in lib/b.kiv and so means lib/c.kiv, not a file in the root: each file's
  // imports start from its own directory.
  Resolved run = resolve("import { a } from \"a\"\n", tree.root());
  EXPECT_EQ(run.resolution.order,
            (std::vector<std::string>{tree.path("lib/c.kiv"), tree.path("lib/b.kiv"), tree.path("a.kiv")}));
}

TEST(ImportResolution, CycleIsCutAtTheFirstRepeat) {
  TempTree tree;
  tree.write("a.kiv", "import { b } from \"b\"\n");
  tree.write("b.kiv", "import { a } from \"a\"\n");
  Resolved run = resolve("import { a } from \"a\"\n", tree.root());
  // a.kiv leads to b.kiv, whose import of a.kiv is a repeat and is not followed. b.kiv therefore
  // finishes first, and each file is checked once.
  EXPECT_EQ(run.resolution.order, (std::vector<std::string>{tree.path("b.kiv"), tree.path("a.kiv")}));
  EXPECT_EQ(run.checked.size(), 2u);
}

TEST(ImportResolution, MissingFileAndFailedCheck) {
  TempTree tree;
  tree.write("bad.kiv", "import { ok } from \"ok\"\n");
  tree.write("ok.kiv", "export val ok = 1\n");
  Resolved run = resolve("import { n } from \"std/nothing\"\nimport { b } from \"bad\"\n", tree.root(), {"bad"});
  // A std path that names no library module falls back to a file below the importing directory.
  // That file does not exist, yet its key still counts as visited.
  EXPECT_TRUE(run.resolution.visited.count(tree.path("std/nothing.kiv")));
  EXPECT_EQ(run.resolution.order,
            (std::vector<std::string>{tree.path("ok.kiv")}));  // its import stays, the failing module not
  EXPECT_FALSE(run.resolution.resolved.count(tree.path("bad.kiv")));
}

TEST(ImportResolution, OneFileUnderTwoWrittenPathsIsResolvedOnce) {
  TempTree tree;
  tree.write("x/util.kiv", "");
  tree.write("x/user.kiv", "import { u } from \"../x/util\"\n");
  Resolved run = resolve("import { u } from \"x/util\"\nimport { v } from \"x/user\"\n", tree.root());
  // "x/util" from the root and "../x/util" from x/ lead to the same key, so the file appears once,
  // ahead of the user.kiv that also imports it.
  EXPECT_EQ(run.resolution.order, (std::vector<std::string>{tree.path("x/util.kiv"), tree.path("x/user.kiv")}));
}

std::vector<std::string> error_messages(const Analysis& a) {
  std::vector<std::string> out;
  for (const auto& d : a.diagnostics)
    if (d.severity == LspSeverity::error) out.push_back(d.message);
  return out;
}

// Maps each imported local name to the text of its type; "(none)" makes a binding without a type
// show up as a mismatch instead of going missing.
std::map<std::string, std::string> binding_types(const Analysis& a) {
  std::map<std::string, std::string> out;
  for (const auto& b : a.import_bindings) out[b.local_name] = b.type_text.value_or("(none)");
  return out;
}

// Each importer gets the module its own directory names, whatever another importer
// in the same closure wrote: two b.kiv export `v` with different types.
TEST(ImportResolution, AWrittenPathNamesTheModuleOfItsImportersDirectory) {
  // The annotated vals in each main text are a second check: if an import came from the wrong
  // b.kiv, its type would clash with the annotation and error_messages would not be empty.
  struct Case {
    const char* name;
    std::string main;
    std::map<std::string, std::string> types;
  } cases[] = {
      {"two modules of two directories import ./b",
       "import { u } from \"./x/a\"\nimport { w } from \"./y/c\"\nval n: Int32 = u\nval s: String = w\n",
       {{"u", "Int32"}, {"w", "String"}}},
      {"the document's ./b after a module's ./b",
       "import { u } from \"./x/a\"\nimport { v } from \"./b\"\nval n: Int32 = u\nval s: Boolean = v\n",
       {{"u", "Int32"}, {"v", "Boolean"}}},
      {"one file under two written paths",
       "import { u } from \"./x/a\"\nimport { d } from \"./y/d\"\nval n: Int32 = u\nval m: Int32 = d\n",
       {{"u", "Int32"}, {"d", "Int32"}}},
  };
  TempTree tree;
  tree.write("b.kiv", "export val v = true\n");
  tree.write("x/b.kiv", "export val v = 1\n");
  tree.write("x/a.kiv", "import { v } from \"./b\"\nexport val u = v\n");
  tree.write("y/b.kiv", "export val v = \"text\"\n");
  tree.write("y/c.kiv", "import { v } from \"./b\"\nexport val w = v\n");
  tree.write("y/d.kiv", "import { v } from \"../x/b\"\nexport val d = v\n");
  ModuleChecks shared;  // kept across the cases and runs, as the server's is
  // The second pass repeats the same analysis with the checks gathered so far, so an answer that
  // depended on which importer came first would differ from the expected types.
  for (const auto& c : cases)
    for (const char* run : {"first", "reusing checks"}) {
      Analysis a = analyze_parsed(c.main, parse_text(c.main), tree.root(), shared);
      EXPECT_EQ(error_messages(a), std::vector<std::string>{}) << c.name << ", " << run;
      EXPECT_EQ(binding_types(a), c.types) << c.name << ", " << run;
    }
}

TEST(ImportResolution, ModuleKeys) {
  TempTree tree;
  tree.write("real.kiv", "");
  std::filesystem::create_symlink(tree.path("real.kiv"), tree.path("alias.kiv"));
  EXPECT_EQ(module_key("std/io", "/anything"), "std/io");
  // A symbolic link gets the key of its target, so a file reached by either name is one module.
  EXPECT_EQ(module_key("alias", tree.root()), tree.path("real.kiv"));
  // A file that does not exist still gets a key, built from the directory and the path.
  EXPECT_EQ(module_key("absent", tree.root()), tree.path("absent.kiv"));
  EXPECT_EQ(module_key(tree.path("real"), "/elsewhere"), tree.path("real.kiv"));  // absolute ignores dir
  // The extension is added even when the path already ends in it, and with it the path no longer
  // names the library module.
  EXPECT_EQ(module_key("std/io.kiv", "/d"), "/d/std/io.kiv.kiv");
}

}  // namespace
}  // namespace kiv::lsp
