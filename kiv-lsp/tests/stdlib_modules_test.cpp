// The embedded standard-library modules as the server sees them: each parses,
// formats to itself and checks cleanly after the modules it imports; its exports
// and foreign declarations are those the library promises, and every foreign
// name is defined by the runtime archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "kiv/check/module_check.hpp"
#include "kiv/lsp/check_step.hpp"
#include "kiv/lsp/formatting.hpp"
#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/import_resolution.hpp"
#include "kiv/lsp/positions.hpp"
#include "kiv/lsp/stdlib.hpp"
#include "stdlib_expected.hpp"

namespace kiv::lsp {
namespace {

using testing::EXPECTED_STD_MODULES;
using testing::ExpectedModule;

// An unknown path gives empty text instead of failing; header_only counts that as a module without
// content.
std::string source_of(const std::string& path) { return std::string(std_module_source(path).value_or("")); }

// A module still being written holds nothing but its header comment line.
bool header_only(std::string_view text) {
  // Trailing blanks are cut first so that the newline ending the header does not count as a second
  // line. Empty or blank text also returns true, and any single line qualifies, whether or not it
  // is a comment.
  std::size_t end = text.find_last_not_of(" \t\r\n");
  return end == std::string_view::npos || text.substr(0, end + 1).find('\n') == std::string_view::npos;
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave the helper and the test would carry on.
#define SKIP_IF_HEADER_ONLY(path, text) \
  if (header_only(text)) GTEST_SKIP() << path << " holds only its header line"

std::string describe(std::string_view text, const std::vector<Diagnostic>& diagnostics) {
  LineIndex lines(text);
  std::ostringstream out;
  for (const auto& d : diagnostics) {
    Position at = lines.position(d.span.start);
    out << "  " << at.line + 1 << ":" << at.character + 1 << ": " << d.message;
    if (d.hint) out << " (" << *d.hint << ")";
    out << "\n";
  }
  return out.str();
}

struct ModuleExports {
  std::vector<std::pair<std::string, int>> values;  // name, declarations, in order of first declaration
  std::vector<std::string> types;
  std::vector<std::string> foreign;  // every declared runtime name, in order
  std::set<std::string> std_imports;
};

// Reads the exports from the syntax tree alone, without checking. Only top-level statements are
// visited, and each falls into at most one branch.
ModuleExports exports_of(const parse::Program& program) {
  ModuleExports out;
  // A linear search over a vector keeps the names in order of first declaration, which the table
  // comparison relies on; a map would sort them. Two declarations of toInt32 give one entry with
  // count 2.
  auto add_value = [&](std::string name) {
    auto it = std::find_if(out.values.begin(), out.values.end(), [&](auto& v) { return v.first == name; });
    if (it == out.values.end()) out.values.emplace_back(std::move(name), 1);
    else ++it->second;
  };
  for (const auto& stmt : program.stmts) {
    if (auto* val = stmt.as<parse::Stmt::Val>(); val && val->exported) {
      // Only a pattern that binds a single name counts; other exported patterns add nothing.
      if (auto* binding = val->pattern->as<parse::Pattern::Binding>()) add_value(std::string(binding->name));
    } else if (auto* var = stmt.as<parse::Stmt::Var>(); var && var->exported) {
      add_value(std::string(var->name));
    } else if (auto* decl = stmt.as<parse::Stmt::TypeDecl>(); decl && decl->exported) {
      out.types.emplace_back(decl->name);
    } else if (auto* foreign = stmt.as<parse::Stmt::ForeignImport>(); foreign && foreign->library == "kiv-runtime") {
      for (const auto& b : foreign->bindings) out.foreign.emplace_back(b.name);
    } else if (auto* import = stmt.as<parse::Stmt::Import>(); import && std_module_source(import->path)) {
      out.std_imports.emplace(import->path);
    }
  }
  return out;
}

// One module's check as import resolution runs it: every module resolved so far
// hands its signatures to the checker, in standard-library mode for catalogue paths.
struct ModuleCheck {
  bool succeeded = false;
  std::vector<Diagnostic> diagnostics;
};

struct StdResolution {
  ModuleResolution resolution;
  std::map<std::string, ModuleCheck> checks;  // by written path
};

// Resolves one module through a made-up program that imports it, and records a check for every
// module reached on the way. The name `probe` need not exist, because the callback checks the
// imported modules and never the made-up program.
StdResolution resolve_std_module(const std::string& path) {
  StdResolution run;
  check::ModuleContext seen;
  seen.with_overloads = false;
  ParsedText user = parse_text("import { probe } from \"" + path + "\"\n");
  resolve_imports(user.program, ".", run.resolution, [&](const ImportedModule& module, const ModuleResolution&) {
    const std::string& written = module.written_path;
    // Works on a copy, so the two flags set for this module do not carry over to the next, while
    // `seen` goes on collecting signatures.
    check::ModuleContext context = seen;
    context.stdlib_mode = module.is_std;
    context.allow_intrinsics = module.is_std;
    check::ModuleCheck result = check::check_module(module.program(), context);
    ModuleCheck& record = run.checks[written];
    record.succeeded = result.succeeded;
    // Signatures are stored only after a successful check, and before the callback returns, so
    // that modules resolved later can use them. Diagnostics are kept only on failure.
    if (result.succeeded)
      seen.modules[written].signatures = std::make_shared<const check::ModuleSignatures>(std::move(result.signatures));
    else record.diagnostics = std::move(result.diagnostics);
    return record.succeeded;
  });
  return run;
}

class StdModule : public ::testing::TestWithParam<ExpectedModule> {};

// GoogleTest accepts only letters, digits and underscores in a parameter name, so the prefix with
// its slash is dropped: "std/io" becomes "io".
std::string module_test_name(const ::testing::TestParamInfo<ExpectedModule>& info) {
  return info.param.path.substr(info.param.path.find('/') + 1);
}

TEST(StdModuleTable, CoversTheCatalogueInOrder) {
  // Must be an assertion, since the loop indexes both lists with the same i.
  ASSERT_EQ(EXPECTED_STD_MODULES.size(), STD_MODULES.size());
  for (std::size_t i = 0; i < STD_MODULES.size(); ++i) EXPECT_EQ(EXPECTED_STD_MODULES[i].path, STD_MODULES[i]);
}

// Has no skip for header-only modules: even those must parse, keep their canonical form and check.
TEST_P(StdModule, ParsesFormatsToItselfAndChecksAfterItsImports) {
  const std::string& path = GetParam().path;
  std::string text = source_of(path);
  ParsedText parsed = parse_text(text);
  EXPECT_TRUE(parsed.diagnostics.empty()) << path << " parse:\n" << describe(text, parsed.diagnostics);
  auto formatted = format_text(text);
  ASSERT_TRUE(formatted) << path;
  EXPECT_EQ(*formatted, text) << path << " is not in canonical form";

  StdResolution run = resolve_std_module(path);
  ASSERT_TRUE(run.checks.count(path)) << path << " was never checked";
  const ModuleCheck& own = run.checks[path];
  EXPECT_TRUE(own.succeeded) << path << " check:\n" << describe(text, own.diagnostics);
  // Covers the transitive imports too, so a failure in a dependency is reported with its own
  // source positions.
  for (const auto& [other, check] : run.checks)
    EXPECT_TRUE(check.succeeded) << other << " (imported by " << path << ") check:\n"
                                 << describe(source_of(other), check.diagnostics);

  const auto& order = run.resolution.order;
  // A path missing from the order gets order.size(), which is less than no other position, so an
  // unresolved import fails the comparison below as well.
  auto position = [&](const std::string& p) { return std::find(order.begin(), order.end(), p) - order.begin(); };
  for (const auto& import : exports_of(parsed.program).std_imports)
    EXPECT_LT(position(import), position(path)) << path << " was checked before its import " << import;
}

// Goes through check_document, the entry point for a whole user document, instead of the callback
// above. The unknown name `probe` may produce diagnostics; the test ignores them and looks only at
// the values the module offers.
TEST_P(StdModule, ServerResolvesItAndSeesItsExports) {
  const ExpectedModule& expected = GetParam();
  std::string text = source_of(expected.path);
  SKIP_IF_HEADER_ONLY(expected.path, text);
  ParsedText user = parse_text("import { probe } from \"" + expected.path + "\"\n");
  DocumentCheck outcome = check_document(user.program, ".");
  auto module = outcome.modules.find(expected.path);
  ASSERT_NE(module, outcome.modules.end()) << expected.path << " was not resolved";
  for (const auto& value : expected.values)
    EXPECT_TRUE(module->second->values.count(value.name))
        << expected.path << " does not reach importers with " << value.name;
}

// A module with exports holds its importers to them; one still at its header line does not.
TEST(StdModuleImports, MissingNamesAreErrorsWithTheirHint) {
  // messages and hints run in parallel: the hint at index i belongs to the message at index i. The
  // second case shows both kinds of hint, one naming the module that does export `trim`, the other
  // the closest spelling for `lenght`.
  struct Case {
    const char* text;
    std::vector<std::string> messages;
    std::vector<std::string> hints;
  } cases[] = {
      {"import { trimm } from \"std/string\"\n",
       {"module \"std/string\" has no export `trimm`"},
       {"did you mean `trim`?"}},
      {"import { split } from \"std/string\"\nimport { trim, lenght } from \"std/array\"\nval s = split\n",
       {"module \"std/array\" has no export `trim`", "module \"std/array\" has no export `lenght`"},
       {"`trim` is exported by \"std/string\"", "did you mean `length`?"}},
      {"import { trim } from \"std/string\"\nval t = trim(\" x \")\n", {}, {}},
  };
  for (const auto& c : cases) {
    ParsedText user = parse_text(c.text);
    DocumentCheck outcome = check_document(user.program, ".");
    std::vector<std::string> messages, hints;
    for (const auto& d : outcome.check.diagnostics) {
      if (!d.is_error()) continue;
      messages.push_back(d.message);
      // A missing hint is stored as an empty string to keep the two lists aligned.
      hints.push_back(d.hint.value_or(""));
    }
    EXPECT_EQ(messages, c.messages) << c.text;
    EXPECT_EQ(hints, c.hints) << c.text;
  }
}

// Compares whole lists, so extra exports, changed order and changed declaration counts all fail.
TEST_P(StdModule, ExportsAndForeignDeclarationsMatchTheLibrary) {
  const ExpectedModule& expected = GetParam();
  std::string text = source_of(expected.path);
  SKIP_IF_HEADER_ONLY(expected.path, text);
  ModuleExports actual = exports_of(parse_text(text).program);

  std::vector<std::pair<std::string, int>> values;
  for (const auto& v : expected.values) values.emplace_back(v.name, v.overloads);
  EXPECT_EQ(actual.values, values) << expected.path << " exported values (name, declarations)";
  EXPECT_EQ(actual.types, expected.types) << expected.path << " exported types";
  EXPECT_EQ(int(actual.foreign.size()), expected.foreign) << expected.path << " foreign declarations";
  EXPECT_EQ(actual.std_imports, std::set<std::string>(expected.imports.begin(), expected.imports.end()))
      << expected.path << " standard-library imports";
  for (const auto& [name, count] : actual.values)
    EXPECT_FALSE(name.empty() || name[0] == '_') << expected.path << " exports a private name " << name;
}

// The global symbols the runtime archive defines, read once with nm.
const std::set<std::string>& runtime_symbols() {
  // A static local is initialised once, so nm runs a single time per process however many modules
  // ask. A failed run is kept too, as an empty set.
  static const std::set<std::string> symbols = [] {
    std::set<std::string> out;
    // Error output is discarded, so a missing nm or archive shows only as an empty set;
    // ArchiveIsReadable exists to report that case by itself.
    std::string command = "nm -g --defined-only '" + std::string(KIV_RUNTIME_ARCHIVE) + "' 2>/dev/null";
    // pclose as the deleter closes the pipe on every return path; unique_ptr does not call it for
    // a null pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
      std::istringstream fields(line);
      std::vector<std::string> parts{std::istream_iterator<std::string>(fields), {}};
      // "address type name"; archive member headers and blank lines have other shapes.
      if (parts.size() == 3 && parts[1].size() == 1 && parts[1] != "U") out.insert(parts[2]);
    }
    return out;
  }();
  return symbols;
}

TEST(StdRuntimeSymbols, ArchiveIsReadable) {
  EXPECT_TRUE(runtime_symbols().count("kiv_string_concat")) << "no symbols read from " << KIV_RUNTIME_ARCHIVE;
}

// Uses non-fatal checks, so one run lists every name of the module that has no symbol.
TEST_P(StdModule, EveryForeignNameIsDefinedByTheRuntime) {
  const std::string& path = GetParam().path;
  std::string text = source_of(path);
  SKIP_IF_HEADER_ONLY(path, text);
  for (const auto& name : exports_of(parse_text(text).program).foreign)
    EXPECT_TRUE(runtime_symbols().count(name)) << path << " declares " << name << ", which the runtime lacks";
}

// Runs each TEST_P above once per table row, under names such as
// Catalogue/StdModule.EveryForeignNameIsDefinedByTheRuntime/io.
INSTANTIATE_TEST_SUITE_P(Catalogue, StdModule, ::testing::ValuesIn(EXPECTED_STD_MODULES), module_test_name);

}  // namespace
}  // namespace kiv::lsp
