#pragma once
// Test discovery by syntax alone: calls of `test`, `withFixture` and `suite` (the
// test library's) recognised by the callee's written name and their arguments.
#include <string>
#include <vector>

#include "kiv/common/span.hpp"
#include "kiv/parse/syntax.hpp"

namespace kiv::lsp {

struct TestCall {
  std::string name;  // the string literal that names the test
  Span span;         // the callee identifier
  friend bool operator==(const TestCall&, const TestCall&) = default;
};

struct SuiteCall {
  std::string name;
  Span span;                            // the identifier `suite`
  std::vector<std::string> test_names;  // of the tests in its later arguments, by position
};

// Every test call in the expression at any depth, a test's own arguments included.
void collect_tests(const parse::Expr& expr, std::vector<TestCall>& out);
// Every suite call in the expression at any depth, nested suites included.
void collect_suites(const parse::Expr& expr, std::vector<SuiteCall>& out);

// By span, stable, neighbouring equal entries (name and span) dropped.
void sort_test_calls(std::vector<TestCall>& tests);
void sort_suite_calls(std::vector<SuiteCall>& suites);

}  // namespace kiv::lsp
