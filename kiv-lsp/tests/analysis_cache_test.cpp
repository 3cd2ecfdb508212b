#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/check_step.hpp"
#include "kiv/lsp/disk_files.hpp"
#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/stdlib.hpp"
#include "temp_tree.hpp"
#include "kiv/lsp/uri.hpp"
#include "lsp_session.hpp"

namespace kiv::lsp {
namespace {

using testing::Session;
using testing::TempTree;

// What a request can observe of an analysis.
void expect_same(const Analysis& kept, const Analysis& fresh, const std::string& when) {
  EXPECT_EQ(kept.text, fresh.text) << when;
  EXPECT_EQ(kept.diagnostics, fresh.diagnostics) << when;
  EXPECT_EQ(kept.typed_spans(), fresh.typed_spans()) << when;
  EXPECT_EQ(bool(kept.checked()), bool(fresh.checked())) << when;
  ASSERT_EQ(kept.import_bindings.size(), fresh.import_bindings.size()) << when;
  for (std::size_t i = 0; i < kept.import_bindings.size(); ++i)
    EXPECT_EQ(kept.import_bindings[i].type_text, fresh.import_bindings[i].type_text) << when << " #" << i;
  ASSERT_EQ(kept.imports.size(), fresh.imports.size()) << when;
  for (std::size_t i = 0; i < kept.imports.size(); ++i) {
    EXPECT_EQ(kept.imports[i].module_key, fresh.imports[i].module_key) << when;
    EXPECT_EQ(bool(kept.imports[i].exports), bool(fresh.imports[i].exports)) << when;
    if (kept.imports[i].exports && fresh.imports[i].exports) {
      EXPECT_EQ(kept.imports[i].exports->values, fresh.imports[i].exports->values) << when;
    }
  }
}

struct Workspace {
  TempTree tree;
  Session session{tree};

  std::string uri(const std::string& rel) { return normalize_uri(Session::uri_of(tree.path(rel))); }
  // The server's analysis of an open document against a fresh one of the same
  // text, which reuses no check of an imported module.
  void expect_fresh(const std::string& rel, const std::string& when) {
    auto kept = session.backend.analysis(uri(rel));
    ASSERT_TRUE(kept) << when;
    ModuleChecks none;
    Analysis fresh = analyze_parsed(kept->text, parse_text(kept->text), tree.root(), none);
    expect_same(*kept, fresh, when);
  }
};

TEST(AnalysisCache, OneAnalysisPerVersionWhileItsFilesAreUnchanged) {
  Workspace w;
  w.tree.write("lib.kiv", "export val one = 1\n");
  w.session.open(w.uri("main.kiv"), "import { one } from \"./lib\"\nval x = one\n");
  auto first = w.session.backend.analysis(w.uri("main.kiv"));
  EXPECT_EQ(w.session.backend.analysis(w.uri("main.kiv")), first);
  EXPECT_EQ(w.session.backend.analysis(TextDocumentIdentifier{Session::uri_of(w.tree.path("main.kiv"))}), first);
  EXPECT_EQ(w.session.backend.analysis(w.uri("closed.kiv")), nullptr);

  w.tree.write("lib.kiv", "export val one = \"one\"\n");
  auto second = w.session.backend.analysis(w.uri("main.kiv"));
  EXPECT_NE(second, first);
  EXPECT_EQ(w.session.backend.analysis(w.uri("main.kiv")), second);
}

TEST(AnalysisCache, KeptAnalysesEqualFreshOnes) {
  Workspace w;
  w.tree.write("lib.kiv", "export val one = 1\n");
  w.tree.write("util.kiv", "import { one } from \"./lib\"\nexport val two = one + 1\n");
  std::string main_text = "import { two } from \"./util\"\nimport { later } from \"./later\"\nval n: Int32 = two\n";
  w.session.open(w.uri("util.kiv"), "import { one } from \"./lib\"\nexport val two = one + 1\n");
  w.session.open(w.uri("main.kiv"), main_text);
  w.expect_fresh("main.kiv", "after opening");

  // An imported file changes on disk, two levels down; a missing one appears.
  w.tree.write("lib.kiv", "export val one = \"one\"\n");
  w.expect_fresh("main.kiv", "after a change on disk");
  w.tree.write("later.kiv", "export val later = 3\n");
  w.expect_fresh("main.kiv", "after an imported file appeared");

  // The document itself changes.
  w.session.change(w.uri("main.kiv"), main_text + "val m = n + later\n");
  w.expect_fresh("main.kiv", "after a change of the document");

  // An open importer's text changes; the importer reads util from disk, not from the editor.
  w.session.change(w.uri("util.kiv"), "export val two = \"two\"\n");
  w.session.diagnostics_of(w.uri("main.kiv"));
  w.expect_fresh("main.kiv", "after a change of an open import");
  w.expect_fresh("util.kiv", "the changed import itself");

  // An open importer changes; what it imports stays as it was.
  w.session.change(w.uri("main.kiv"), main_text);
  w.expect_fresh("util.kiv", "after a change of an open importer");
  w.expect_fresh("main.kiv", "the changed importer itself");
}

TEST(AnalysisCache, ImportedChecksAreReusedWhileTheirTextsAndImportsAreUnchanged) {
  TempTree tree;
  tree.write("lib.kiv", "export val one = 1\n");
  tree.write("util.kiv", "import { one } from \"./lib\"\nexport val two = one\n");
  tree.write("other.kiv", "export val three = 3\n");
  const std::string text = "import { two } from \"./util\"\nimport { three } from \"./other\"\nval n = two\n";
  ModuleChecks checks;
  auto exports = [&](std::size_t i) {
    return analyze_parsed(text, parse_text(text), tree.root(), checks).imports[i].exports;
  };
  auto util = exports(0), other = exports(1);
  ASSERT_TRUE(util && other);
  EXPECT_EQ(exports(0), util);
  EXPECT_EQ(exports(1), other);

  // util's text is the same, but what it imports changed: its check is done again.
  tree.write("lib.kiv", "export val one = \"one\"\n");
  auto util_after = exports(0);
  ASSERT_TRUE(util_after);
  EXPECT_NE(util_after, util);
  EXPECT_EQ(util_after->values.at("two").str(), "String");
  EXPECT_EQ(exports(1), other);

  // A module that now fails its check, and then reads as before again.
  tree.write("other.kiv", "export val three: String = 3\n");
  EXPECT_EQ(exports(1), nullptr);
  tree.write("other.kiv", "export val three = 3\n");
  ASSERT_TRUE(exports(1));
  EXPECT_EQ(exports(1)->values.at("three").str(), other->values.at("three").str());
}

// Entered from each of its modules in turn, a cycle is cut at a different place each
// time; every entry still gets what a fresh analysis gets, also when they alternate.
TEST(AnalysisCache, ModulesInACycleSeenFromEachEntry) {
  TempTree tree;
  const std::string texts[] = {
      "import { b } from \"./b\"\nexport val a = (s: String): String => s\nexport val a2 = b\n",
      "import { c } from \"./c\"\nexport val b = 2\nexport val b2 = c\n",
      "import { a } from \"./a\"\nexport val c = \"c\"\nexport val c2 = a\n",
  };
  for (int i = 0; i < 3; ++i) tree.write(std::string(1, char('a' + i)) + ".kiv", texts[i]);
  ModuleChecks shared;
  for (int round = 0; round < 2; ++round) {
    for (int i : {0, 1, 2, 1, 0, 2}) {
      Analysis kept = analyze_parsed(texts[i], parse_text(texts[i]), tree.root(), shared);
      ModuleChecks none;
      Analysis fresh = analyze_parsed(texts[i], parse_text(texts[i]), tree.root(), none);
      expect_same(kept, fresh, "entered at module " + std::to_string(i) + ", round " + std::to_string(round));
    }
  }
}

// What a module's check tells its importers, as text.
std::vector<std::string> described(const check::ModuleSignatures& signatures) {
  std::vector<std::string> out;
  for (const auto& [name, type] : signatures.values) out.push_back("val " + name + ": " + type.str());
  for (const auto& [name, entry] : signatures.types) out.push_back("type " + name + " = " + entry.ty.str());
  for (const auto& [name, overloads] : signatures.overloads)
    for (const auto& overload : overloads)
      out.push_back("overload " + name + " " + overload.link_name + ": " + overload.ty.str());
  std::sort(out.begin(), out.end());
  return out;
}

// The embedded modules' checks are kept once for the process. Whichever workspace
// asks first, and through whichever importer, every asker gets what a process that
// never checked them before gets.
TEST(AnalysisCache, EmbeddedChecksAreTheSameWhoeverAsks) {
  TempTree tree;
  tree.write("lib.kiv", "import { trim } from \"std/string\"\nexport val t = trim\n");
  std::string every_module;
  for (auto path : STD_MODULES) every_module += "import { probe } from \"" + std::string(path) + "\"\n";
  ParsedText through_lib = parse_text("import { t } from \"./lib\"\n" + every_module);
  ParsedText direct = parse_text(every_module);

  ModuleChecks first, second, own(ModuleChecks::Embedded::own);
  DocumentCheck first_check = check_document(through_lib.program, tree.root(), false, first);
  DocumentCheck second_check = check_document(direct.program, ".", false, second);
  DocumentCheck own_check = check_document(direct.program, ".", false, own);
  std::size_t compared = 0;
  for (auto path : STD_MODULES) {
    auto fresh = own_check.modules.find(std::string(path));
    auto shared = second_check.modules.find(std::string(path));
    ASSERT_EQ(fresh == own_check.modules.end(), shared == second_check.modules.end()) << path;
    if (fresh == own_check.modules.end()) continue;
    EXPECT_EQ(shared->second, first_check.modules.at(std::string(path))) << path << " is checked once";
    EXPECT_NE(shared->second, fresh->second) << path;
    EXPECT_EQ(described(*shared->second), described(*fresh->second)) << path;
    ++compared;
  }
  EXPECT_GT(compared, 0u);
}

TEST(DiskFiles, ReadAgainOnlyWhenTheStampDiffers) {
  TempTree tree;
  std::string path = tree.write("m.kiv", "export val one = 1\n");
  DiskFiles disk;
  auto first = disk.read(path);
  ASSERT_TRUE(first->text);
  EXPECT_EQ(*first->text, "export val one = 1\n");
  EXPECT_EQ(disk.read(path), first);  // the same stamp: the same read

  tree.write("m.kiv", "export val one = 11\n");
  auto second = disk.read(path);
  EXPECT_EQ(*second->text, "export val one = 11\n");
  EXPECT_NE(second->digest, first->digest);
  {
    // Inside a pass the file is looked at once; what changes after is seen after the pass.
    DiskFiles::Pass pass(disk);
    EXPECT_EQ(disk.read(path), second);
    tree.write("m.kiv", "export val one = 111\n");
    EXPECT_EQ(disk.read(path), second);
  }
  EXPECT_EQ(*disk.read(path)->text, "export val one = 111\n");

  std::filesystem::remove(path);
  EXPECT_FALSE(disk.read(path)->text);
  EXPECT_FALSE(disk.read(path)->digest);
  EXPECT_FALSE(disk.read(tree.path("never.kiv"))->text);
}

// A workspace's files stamped at once, across threads: every changed file is left
// to be read again (also at the edges of each thread's share), every other one
// keeps its read, and a file read for the first time is read whole.
TEST(DiskFiles, LookingAtManyFilesAtOnceMissesNoChange) {
  TempTree tree;
  constexpr int files = 1200;
  auto name = [](int i) { return "m" + std::to_string(i) + ".kiv"; };
  auto text = [](int i, int revision) {
    return "export val v" + std::to_string(i) + std::string(revision, ' ') + "\n";
  };
  DiskFiles disk;
  std::vector<std::string> paths;
  std::vector<std::shared_ptr<const DiskText>> first;
  for (int i = 0; i < files; ++i) paths.push_back(tree.write(name(i), text(i, 0)));
  // Files of one size and one time share a stamp: a stamp taken of the wrong file
  // would pass for the right one's.
  auto time = std::filesystem::last_write_time(paths[0]);
  for (int i = 0; i < files - 1; ++i) {
    std::filesystem::last_write_time(paths[std::size_t(i)], time);
    first.push_back(disk.read(paths[std::size_t(i)]));
  }
  // The first file of each thread's share, beside unchanged ones of its size.
  std::vector<int> changed = {0, 300, 600, 900, files - 2};
  for (int i : changed) tree.write(name(i), text(i, 1));
  tree.write(name(files - 1), text(files - 1, 2));
  std::vector<std::string_view> views(paths.begin(), paths.end());
  EXPECT_EQ(disk.look_at(views), std::vector<std::shared_ptr<const DiskText>>(files));  // outside a pass
  DiskFiles::Pass pass(disk);
  auto current = disk.look_at(views);
  for (int i = 0; i < files; ++i) {
    bool was_changed = std::count(changed.begin(), changed.end(), i) > 0 || i == files - 1;
    EXPECT_EQ(current[std::size_t(i)], was_changed ? nullptr : first[std::size_t(i)]) << i;
    auto now = disk.read(paths[std::size_t(i)]);
    EXPECT_EQ(*now->text, text(i, i == files - 1 ? 2 : was_changed)) << i;
  }
  // Looked at again in the pass: what it stamped, and what was read since, stand.
  auto again = disk.look_at(views);
  for (int i = 0; i < files; ++i) EXPECT_EQ(again[std::size_t(i)], disk.read(paths[std::size_t(i)])) << i;
}

// Imports spell a file "<dir>/./m.kiv", the index "<dir>/m.kiv": one file, one look per pass.
TEST(DiskFiles, InnerDotSegmentsNameTheSameEntry) {
  TempTree tree;
  std::string plain = tree.write("sub/m.kiv", "export val one = 1\n");
  DiskFiles disk;
  DiskFiles::Pass pass(disk);
  auto first = disk.read(plain);
  tree.write("sub/m.kiv", "export val one = 11\n");
  for (const std::string& spelling : {tree.path("./sub/m.kiv"), tree.path("sub/././m.kiv")})
    EXPECT_EQ(disk.read(spelling), first) << spelling;
  // A trailing "." asks for a directory: a file named so is no file.
  EXPECT_FALSE(disk.read(plain + "/.")->text);
}

}  // namespace
}  // namespace kiv::lsp
