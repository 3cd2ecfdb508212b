/*
 * Gives operators their names and source text, and finds the source span of syntax nodes. The
 * binary operator lookups index two tables by the enum's value. The span methods visit the kind a
 * node holds and read its span, going through to the inner expression where the kind merely wraps
 * one; a null inner expression gives an empty Span.
 */
#include "kiv/parse/syntax.hpp"

#include <array>

namespace kiv::parse {
namespace {

// Both tables must follow the order of BinOp: index 1 is "Sub" here and "-" below.
constexpr std::array<std::string_view, 18> kBinOpNames = {"Add",   "Sub",  "Mul",  "Div",  "Mod",  "Eq",
                                                          "NotEq", "Lt",   "LtEq", "Gt",   "GtEq", "And",
                                                          "Or",    "BAnd", "BOr",  "BXor", "Shl",  "Shr"};
constexpr std::array<std::string_view, 18> kBinOpSources = {
    "+", "-", "*", "/", "%", "==", "!=", "<", "<=", ">", ">=", "&&", "||", "&", "|", "^", "<<", ">>"};

template <class T>
concept HasFullSpan = requires(const T& t) {
  t.full_span;
};

// Every kind keeps a `span` field but Binary, which works its span out.
template <class T>
Span own_span(const T& node) {
  if constexpr (requires { node.span(); }) {
    return node.span();
  } else {
    return node.span;
  }
}

}  // namespace

std::string_view bin_op_name(BinOp op) { return kBinOpNames[static_cast<std::size_t>(op)]; }
std::string_view bin_op_source(BinOp op) { return kBinOpSources[static_cast<std::size_t>(op)]; }
std::string_view unary_op_name(UnaryOp op) { return op == UnaryOp::BitNot ? "BitNot" : "Not"; }

Span Expr::span() const {
  return visit([](const auto& e) { return own_span(e); });
}

Span Expr::full_span() const {
  return visit([](const auto& e) {
    // Kinds without a wider extent fall back to their own span. For `f(x)` span() is the `(`,
    // while full_span() covers the whole call.
    if constexpr (HasFullSpan<std::decay_t<decltype(e)>>) {
      return Span(e.full_span);
    } else {
      return own_span(e);
    }
  });
}

Span ArrayElement::span() const { return expr ? expr->span() : Span{}; }

Span TypeExpr::span() const {
  return visit([](const auto& t) { return Span(t.span); });
}

Span Pattern::span() const {
  return visit([](const auto& p) {
    if constexpr (std::is_same_v<std::decay_t<decltype(p)>, Literal>) {
      return p.value ? p.value->span() : Span{};
    } else {
      return Span(p.span);
    }
  });
}

Span Stmt::span() const {
  return visit([](const auto& s) {
    if constexpr (std::is_same_v<std::decay_t<decltype(s)>, ExprStmt>) {
      return s.expr ? s.expr->span() : Span{};
    } else {
      return Span(s.span);
    }
  });
}

}  // namespace kiv::parse
