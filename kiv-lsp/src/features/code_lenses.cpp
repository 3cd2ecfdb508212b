/*
 * Places run commands above the tests and suites found in a document's top-level statements. Both
 * lists are collected in one pass over the tree and sorted before lenses are made. The file lens
 * comes first, then suites, then tests, each carrying the document's URI and the names its command
 * needs.
 */
#include "kiv/lsp/code_lenses.hpp"

#include "kiv/lsp/features/expr_walk.hpp"
#include "features/test_calls.hpp"

namespace kiv::lsp {
namespace {

CodeLens lens(Range range, const char* title, const char* command, Json arguments) {
  return CodeLens{range, Command{title, command, std::move(arguments)}, std::nullopt};
}

}  // namespace

std::vector<CodeLens> code_lenses(const ParsedText& parsed, const LineIndex& index, std::string_view uri) {
  std::vector<TestCall> tests;
  std::vector<SuiteCall> suites;
  for (const auto& stmt : parsed.program.stmts) {
    if (const parse::Expr* expr = stmt_expr(stmt)) {
      collect_tests(*expr, tests);
      collect_suites(*expr, suites);
    }
  }
  sort_test_calls(tests);
  sort_suite_calls(suites);

  std::vector<CodeLens> out;
  std::string document(uri);
  // Depends on tests alone, and the default range stands in because this lens belongs to no single
  // call.
  if (!tests.empty()) out.push_back(lens(Range{}, "\u25B6 Run File Tests", "kiv.testFile", Json::array({document})));
  for (const auto& suite : suites)
    out.push_back(lens(index.range(suite.span), "\u25B6 Run Suite", "kiv.runSuite",
                       Json::array({document, suite.name, suite.test_names})));
  for (const auto& test : tests)
    out.push_back(lens(index.range(test.span), "\u25B6 Run Test", "kiv.runTest", Json::array({document, test.name})));
  return out;
}

}  // namespace kiv::lsp
