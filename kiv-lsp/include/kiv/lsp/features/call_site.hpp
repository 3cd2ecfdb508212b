#pragma once
// The call whose argument list holds the cursor, and which of its arguments the
// cursor is in, found from the syntax tree and a scan of the source text.
#include <cstdint>
#include <optional>

#include "kiv/common/span.hpp"
#include "kiv/lsp/positions.hpp"
#include "kiv/parse/syntax.hpp"

namespace kiv::lsp {

struct EnclosingCall {
  Span callee_span;         // the callee identifier
  uint32_t args_start = 0;  // character offset just after the opening parenthesis
  friend bool operator==(const EnclosingCall&, const EnclosingCall&) = default;
};

// Overwrites `found` for every call in `expr` whose parentheses hold the cursor and
// whose callee is a plain identifier. A call is tested after its arguments and
// callee, so of nested calls the outermost wins; method calls never qualify.
void find_enclosing_call(const parse::Expr& expr, std::string_view text, const LineIndex& index, uint32_t cursor,
                         std::optional<EnclosingCall>& found);

// The same over the expressions of top-level `val`, `var` and expression
// statements; a call found in a later statement replaces an earlier one.
std::optional<EnclosingCall> enclosing_call(const parse::List<parse::Stmt>& stmts, std::string_view text,
                                            const LineIndex& index, uint32_t cursor);

// Commas at bracket depth 0 outside string literals between the argument start and
// the cursor, at most `params` - 1 (0 without parameters).
uint32_t active_parameter(std::string_view text, const LineIndex& index, uint32_t args_start, uint32_t cursor,
                          std::size_t params);

}  // namespace kiv::lsp
