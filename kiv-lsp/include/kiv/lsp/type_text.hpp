#pragma once
// Type texts as the editor shows them, and the declared type of every typed
// `val` and `var` of a checked program.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kiv/check/typed.hpp"

namespace kiv::lsp {

// The checker's "?T<digits>" type variables renamed T, U, V, W, X, Y, Z, T1, T2, …
// in order of first appearance; each call starts again at T.
std::string render_type(std::string_view text);

// Keyed by a statement span's (start, end), file id left out.
struct SpanKey {
  uint32_t start = 0;
  uint32_t end = 0;
  friend bool operator==(const SpanKey&, const SpanKey&) = default;
};
struct SpanKeyHash {
  std::size_t operator()(const SpanKey& k) const { return (uint64_t(k.start) << 32) ^ k.end; }
};
// Values are the checker's type text, not yet passed through render_type.
using DeclaredTypes = std::unordered_map<SpanKey, std::string, SpanKeyHash>;

// Every typed `val` and `var` in the statements and in the blocks reached through
// blocks, lambdas, matches, calls, conditionals, operators, assignments and conversions.
void collect_declared_types(const std::vector<check::TypedStmt>& stmts, DeclaredTypes& out);
void collect_declared_types_in_expr(const check::TypedExpr& expr, DeclaredTypes& out);

}  // namespace kiv::lsp
