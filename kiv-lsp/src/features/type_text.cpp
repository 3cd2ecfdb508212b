/*
 * Turns placeholders such as "?T12" in type texts into short display names, and separately gathers
 * the types of val and var statements, keyed by span. The two collectors call each other, one over
 * statement lists and the other over expressions, and write into one map owned by the caller, so
 * declarations in nested blocks join those already found.
 */
#include "kiv/lsp/type_text.hpp"

#include <variant>

namespace kiv::lsp {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Seven single letters come first, then numbered names: 0 gives "T", 6 gives "Z", 7 gives "T1" and
// 8 gives "T2".
std::string display_name(std::size_t n) {
  static constexpr std::string_view kLetters = "TUVWXYZ";
  if (n < kLetters.size()) return std::string(1, kLetters[n]);
  return "T" + std::to_string(n - kLetters.size() + 1);
}

}  // namespace

std::string render_type(std::string_view text) {
  if (text.find("?T") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  // Names go by first appearance, not by the placeholder's own number: "?T12, ?T3, ?T12" becomes
  // "T, U, T". The keys are views into `text`, which outlives the map.
  std::unordered_map<std::string_view, std::string> names;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t digits = i + 2;
    if (text.substr(i, 2) == "?T")
      while (digits < text.size() && is_digit(text[digits])) ++digits;
    // `digits` has not moved when there is no "?T" here or no digit follows it; one byte is then
    // copied unchanged.
    if (digits == i + 2) {
      out.push_back(text[i++]);
      continue;
    }
    auto [it, fresh] = names.try_emplace(text.substr(i + 2, digits - i - 2));
    // The map already counts the new entry, hence the minus one that gives the first placeholder
    // index 0.
    if (fresh) it->second = display_name(names.size() - 1);
    out += it->second;
    i = digits;
  }
  return out;
}

// The stored text is the type's own, without render_type's renaming. A second statement with the
// same span would overwrite the first.
void collect_declared_types(const std::vector<check::TypedStmt>& stmts, DeclaredTypes& out) {
  for (const auto& stmt : stmts) {
    if (auto* val = stmt.as<check::TypedStmt::Val>()) {
      out[{val->span.start, val->span.end}] = val->ty.str();
      collect_declared_types_in_expr(val->value, out);
    } else if (auto* var = stmt.as<check::TypedStmt::Var>()) {
      out[{var->span.start, var->span.end}] = var->ty.str();
      collect_declared_types_in_expr(var->value, out);
    } else if (auto* expr = stmt.as<check::TypedStmt::Expr>()) {
      collect_declared_types_in_expr(expr->expr, out);
    }
  }
}

// Walks down to the blocks where declarations can stand. Node kinds without a branch below are
// skipped silently, so a new kind that holds subexpressions needs a branch here, or declarations
// inside it are missed.
void collect_declared_types_in_expr(const check::TypedExpr& expr, DeclaredTypes& out) {
  using E = check::TypedExpr;
  std::visit(
      [&](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, E::Block>) {
          collect_declared_types(node.stmts, out);
          collect_declared_types_in_expr(*node.result, out);
        } else if constexpr (std::is_same_v<T, E::Lambda>) {
          collect_declared_types_in_expr(*node.body, out);
        } else if constexpr (std::is_same_v<T, E::Match>) {
          collect_declared_types_in_expr(*node.subject, out);
          for (const auto& arm : node.arms) {
            // The guard is optional and holds a pointer to its expression, hence the two
            // dereferences.
            if (arm.guard) collect_declared_types_in_expr(**arm.guard, out);
            collect_declared_types_in_expr(*arm.body, out);
          }
        } else if constexpr (std::is_same_v<T, E::Call>) {
          collect_declared_types_in_expr(*node.callee, out);
          for (const auto& arg : node.args) collect_declared_types_in_expr(arg, out);
        } else if constexpr (std::is_same_v<T, E::If>) {
          collect_declared_types_in_expr(*node.cond, out);
          collect_declared_types_in_expr(*node.then_branch, out);
          collect_declared_types_in_expr(*node.else_branch, out);
        } else if constexpr (std::is_same_v<T, E::Binary>) {
          collect_declared_types_in_expr(*node.left, out);
          collect_declared_types_in_expr(*node.right, out);
        } else if constexpr (std::is_same_v<T, E::Unary>) {
          collect_declared_types_in_expr(*node.operand, out);
        } else if constexpr (std::is_same_v<T, E::Assign>) {
          collect_declared_types_in_expr(*node.value, out);
        } else if constexpr (std::is_same_v<T, E::Convert>) {
          collect_declared_types_in_expr(*node.inner, out);
        }
      },
      expr.node);
}

}  // namespace kiv::lsp
