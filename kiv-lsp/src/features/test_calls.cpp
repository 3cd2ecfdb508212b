/*
 * Finds test and suite calls by walking an expression and matching the shape of each call in it.
 * The walks append to the caller's list in the order of visiting, and the sort functions then
 * bring a list into source order and drop repeats. A suite runs the test walk over its own
 * arguments to list the names of its tests.
 */
#include "features/test_calls.hpp"

#include <algorithm>

#include "kiv/lsp/features/expr_walk.hpp"
#include "kiv/lsp/occurrences.hpp"

namespace kiv::lsp {
namespace {

using E = parse::Expr;

// A call of the plain identifier `callee` with at least one argument.
const E::Call* call_of(const E& expr, std::string_view callee) {
  // A non-null result has a callee and at least one argument, so callers read `args[0]` and the
  // callee's span without checking again.
  auto* call = expr.as<E::Call>();
  if (!call || call->args.empty() || !call->callee) return nullptr;
  auto* ident = call->callee->as<E::Ident>();
  return ident && ident->name == callee ? call : nullptr;
}

// A plain string literal; an interpolated string does not name anything.
const E::StringLit* literal(const E& expr) { return expr.as<E::StringLit>(); }

// For `test` the name must be the first argument, while for `withFixture` the first string literal
// among the arguments counts, wherever it stands.
std::optional<TestCall> as_test(const E& expr) {
  if (auto* call = call_of(expr, "test")) {
    if (auto* name = literal(call->args[0])) return TestCall{std::string(name->value), call->callee->span()};
  } else if (auto* fixture = call_of(expr, "withFixture")) {
    for (const E& arg : fixture->args)
      if (auto* name = literal(arg)) return TestCall{std::string(name->value), fixture->callee->span()};
  }
  return std::nullopt;
}

// A suite needs a literal name as its first argument; otherwise it is not reported.
std::optional<SuiteCall> as_suite(const E& expr) {
  auto* call = call_of(expr, "suite");
  auto* name = call ? literal(call->args[0]) : nullptr;
  if (!name) return std::nullopt;
  std::vector<TestCall> tests;
  // The walk goes into nested suites too, so a test inside an inner suite is listed under the
  // outer one as well.
  for (uint32_t i = 1; i < call->args.size(); ++i) collect_tests(call->args[i], tests);
  // Sorting comes before the spans are let go of, as only names are kept. Two tests of one name at
  // different places both stay in the list.
  sort_test_calls(tests);
  SuiteCall suite{std::string(name->value), call->callee->span(), {}};
  for (auto& test : tests) suite.test_names.push_back(std::move(test.name));
  return suite;
}

}  // namespace

void collect_tests(const parse::Expr& expr, std::vector<TestCall>& out) {
  auto visit = [&](const E& e) {
    if (auto test = as_test(e)) out.push_back(std::move(*test));
  };
  walk_expr(visit, expr);
}

void collect_suites(const parse::Expr& expr, std::vector<SuiteCall>& out) {
  auto visit = [&](const E& e) {
    if (auto suite = as_suite(e)) out.push_back(std::move(*suite));
  };
  walk_expr(visit, expr);
}

// Sorting brings equal spans together, which `unique` needs because it compares neighbours only.
void sort_test_calls(std::vector<TestCall>& tests) {
  std::stable_sort(tests.begin(), tests.end(), [](const auto& a, const auto& b) { return span_order(a.span, b.span); });
  tests.erase(std::unique(tests.begin(), tests.end()), tests.end());
}

void sort_suite_calls(std::vector<SuiteCall>& suites) {
  std::stable_sort(suites.begin(), suites.end(),
                   [](const auto& a, const auto& b) { return span_order(a.span, b.span); });
  // Equality looks at name and span and leaves `test_names` out; of equal neighbours the first is
  // kept with its list.
  suites.erase(std::unique(suites.begin(), suites.end(),
                           [](const auto& a, const auto& b) { return a.name == b.name && a.span == b.span; }),
               suites.end());
}

}  // namespace kiv::lsp
