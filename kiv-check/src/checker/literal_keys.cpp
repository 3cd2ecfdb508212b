/*
 * Checks a literal expression against an expected type made up wholly of literal types. The
 * expected type is first turned into a list of keys, with aliases resolved, and the literal must
 * then equal one of them. An empty result from check_keyed_literal means the rule does not apply
 * and nothing was decided, while a filled one holds either the typed literal or a diagnostic.
 */
#include <algorithm>

#include "kiv/check/check.hpp"

namespace kiv::check {

namespace {

template <class Key, class Pick>
std::optional<std::vector<Key>> literal_keys(const Checker& c, const Type& ty, Pick pick) {
  auto resolved = resolve_alias_chain(c, ty);
  if (!resolved) return std::nullopt;
  if (auto one = pick(*resolved)) return std::vector<Key>{*one};
  // One member of another kind voids the whole list: `"r" | "w"` gives both strings, but `"r" |
  // Null` gives nothing. Members may themselves be aliases, so each is resolved before it is
  // picked.
  if (!resolved->is(TypeKind::Union)) return std::nullopt;
  std::vector<Key> out;
  for (const Type& m : resolved->items()) {
    auto member = resolve_alias_chain(c, m);
    if (!member) return std::nullopt;
    auto key = pick(*member);
    if (!key) return std::nullopt;
    out.push_back(*key);
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> string_literal_keys(const Checker& c, const Type& ty) {
  return literal_keys<std::string>(c, ty, [](const Type& t) -> std::optional<std::string> {
    if (t.is(TypeKind::StringLiteral)) return t.text();
    return std::nullopt;
  });
}

std::optional<std::vector<int64_t>> int_literal_keys(const Checker& c, const Type& ty) {
  return literal_keys<int64_t>(c, ty, [](const Type& t) -> std::optional<int64_t> {
    if (t.is(TypeKind::IntLiteral)) return t.int_value();
    return std::nullopt;
  });
}

namespace {

std::optional<Checked<TypedExpr>> keyed_int_literal(const Checker& c, const parse::Expr::IntLit& lit,
                                                    const Type& expected) {
  auto keys = int_literal_keys(c, expected);
  if (!keys) return std::nullopt;
  // The literal takes its own literal type, not the union: 2 against `1 | 2` is typed as the
  // literal 2, while 3 is refused with a message that shows the expected type as it was passed in.
  if (std::find(keys->begin(), keys->end(), lit.value) != keys->end())
    return Checked<TypedExpr>(TypedExpr(TypedExpr::IntLit{Type::int_literal(lit.value), lit.value, lit.span}));
  return Checked<TypedExpr>(Diagnostic::error(
      fill_message("Expected type {}, got {}", {expected.str(), std::to_string(lit.value)}), lit.span));
}

std::optional<Checked<TypedExpr>> keyed_string_literal(const Checker& c, const parse::Expr::StringLit& lit,
                                                       const Type& expected) {
  auto keys = string_literal_keys(c, expected);
  if (!keys) return std::nullopt;
  std::string text(lit.value);
  if (std::find(keys->begin(), keys->end(), text) != keys->end())
    return Checked<TypedExpr>(TypedExpr(TypedExpr::StringLit{text, Type::string_literal(text), lit.span}));
  return Checked<TypedExpr>(
      Diagnostic::error(fill_message("Expected type {}, got \"{}\"", {expected.str(), text}), lit.span));
}

}  // namespace

std::optional<Checked<TypedExpr>> check_keyed_literal(const Checker& c, const parse::Expr& expr, const Type& expected) {
  if (const auto* e = expr.as<parse::Expr::IntLit>()) {
    // A suffix already fixes the type, and plain integer or bare literal types are left to the
    // caller. An alias of a single literal still goes on, since this test does not resolve
    // aliases.
    if (e->suffix || expected.is_integer() || expected.is(TypeKind::IntLiteral)) return std::nullopt;
    return keyed_int_literal(c, *e, expected);
  }
  if (const auto* e = expr.as<parse::Expr::StringLit>(); e && !expected.is(TypeKind::StringLiteral))
    return keyed_string_literal(c, *e, expected);
  return std::nullopt;
}

}  // namespace kiv::check
