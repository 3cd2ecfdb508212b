/*
 * Gives number literals their types and matches integer and string literals against expected types
 * that contain literal types. Inference goes by the suffix if there is one, and otherwise by the
 * value's size and sign. Matching against an expected type has three outcomes: the literal takes
 * its own literal type, it is refused with a diagnostic, or an empty result leaves the decision to
 * the caller.
 */
#include <limits>

#include "check.hpp"
#include "widen.hpp"

namespace kiv::check {

namespace {

Type suffix_type(NumSuffix s) {
  switch (s) {
    case NumSuffix::I8: return Type::int8();
    case NumSuffix::I16: return Type::int16();
    case NumSuffix::I32: return Type::int32();
    case NumSuffix::I64: return Type::int64();
    case NumSuffix::U8: return Type::uint8();
    case NumSuffix::U16: return Type::uint16();
    case NumSuffix::U32: return Type::uint32();
    case NumSuffix::U64: return Type::uint64();
    case NumSuffix::F32: return Type::float32();
    case NumSuffix::F64: return Type::float64();
  }
  // Each listed suffix returns from the switch, so this line is reached only by a value outside
  // those cases.
  return Type::int32();
}

}  // namespace

bool written_negative(const parse::Expr::IntLit& lit) { return lit.negative; }

// The lexer keeps a literal above the signed 64-bit range as negative bits, and
// such a literal is written without a minus: only UInt64 holds it.
Type unsuffixed_int_type(int64_t value, bool written_negative) {
  // This test must come before the range tests. 18446744073709551615 is kept as the bits of -1,
  // which would otherwise pass as an Int32.
  if (value < 0 && !written_negative) return Type::uint64();
  // Both ends are included: 2147483647 is an Int32 and 2147483648 an Int64, while -2147483648
  // written with its minus is still an Int32.
  if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
    return Type::int32();
  return Type::int64();
}

Checked<TypedExpr> infer_int_literal(const parse::Expr::IntLit& lit, bool written_negative) {
  if (!lit.suffix)
    return TypedExpr(TypedExpr::IntLit{unsuffixed_int_type(lit.value, written_negative), lit.value, lit.span});
  Type t = suffix_type(*lit.suffix);
  // A float suffix makes a float literal out of an integer spelling, so 2 with F32 becomes 2.0 and
  // never reaches the integer range check below.
  if (t.is_float()) return TypedExpr(TypedExpr::FloatLit{t, static_cast<double>(lit.value), lit.span});
  if (auto d = check_literal_range(lit.value, t, lit.span)) return *d;
  return TypedExpr(TypedExpr::IntLit{t, lit.value, lit.span});
}

Checked<TypedExpr> infer_float_literal(const parse::Expr::FloatLit& lit) {
  // Without a suffix the type is Float64. The value is passed on as parsed, so an F32 suffix
  // changes the type but does not round the number here.
  Type t = lit.suffix ? suffix_type(*lit.suffix) : Type::float64();
  return TypedExpr(TypedExpr::FloatLit{t, lit.value, lit.span});
}

}  // namespace kiv::check

namespace kiv::check {

namespace {

template <class Key>
std::optional<std::vector<Key>> literal_keys(const Checker& c, const Type& ty, TypeKind kind,
                                             Key (*key_of)(const Type&)) {
  std::optional<Type> t = resolve_alias_chain(c, ty);
  if (!t) return std::nullopt;
  if (t->is(kind)) return std::vector<Key>{key_of(*t)};
  if (!t->is(TypeKind::Union)) return std::nullopt;
  std::vector<Key> out;
  for (const Type& m : t->items()) {
    std::optional<Type> r = resolve_alias_chain(c, m);
    // The kind is tested before key_of runs, so text_of and value_of only ever read a type of
    // their own kind. A single member of another kind makes the whole result empty.
    if (!r || !r->is(kind)) return std::nullopt;
    out.push_back(key_of(*r));
  }
  return out;
}

std::string text_of(const Type& t) { return t.text(); }
int64_t value_of(const Type& t) { return t.int_value(); }

// A union that mixes literal types with others (`"r" | Null`) still admits its literal members.
std::optional<Type> literal_member(const Checker& c, const Type& expected, TypeKind kind, const Type& literal) {
  std::optional<Type> t = resolve_alias_chain(c, expected);
  if (!t || !t->is(TypeKind::Union)) return std::nullopt;
  for (const Type& m : t->items()) {
    std::optional<Type> r = resolve_alias_chain(c, m);
    if (r && r->is(kind) && r->eq(literal)) return *r;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> string_literal_keys(const Checker& c, const Type& ty) {
  return literal_keys<std::string>(c, ty, TypeKind::StringLiteral, text_of);
}

std::optional<std::vector<int64_t>> int_literal_keys(const Checker& c, const Type& ty) {
  return literal_keys<int64_t>(c, ty, TypeKind::IntLiteral, value_of);
}

// A literal against a union of literal types takes its own literal type, or is refused.
std::optional<Checked<TypedExpr>> check_literal_keys(const Checker& c, const parse::Expr& expr, const Type& expected) {
  if (const auto* lit = expr.as<parse::Expr::IntLit>(); lit && !lit->suffix) {
    // These expected types are left to the caller. The test looks at the type as given, so an
    // alias of an integer literal type passes it and is resolved by int_literal_keys.
    if (expected.is_integer() || expected.is(TypeKind::IntLiteral)) return std::nullopt;
    auto keys = int_literal_keys(c, expected);
    if (!keys) {
      // In a mixed union only a match is decided here. Against `1 | Null`, 1 takes the literal
      // type 1, but 5 returns nothing and is not refused, because another member might still
      // accept it.
      if (literal_member(c, expected, TypeKind::IntLiteral, Type::int_literal(lit->value)))
        return Checked<TypedExpr>(TypedExpr(TypedExpr::IntLit{Type::int_literal(lit->value), lit->value, lit->span}));
      return std::nullopt;
    }
    for (int64_t k : *keys)
      if (k == lit->value) return Checked<TypedExpr>(TypedExpr(TypedExpr::IntLit{Type::int_literal(k), k, lit->span}));
    return Checked<TypedExpr>(Diagnostic::error(
        fill_message("Expected type {}, got {}", {expected.str(), std::to_string(lit->value)}), lit->span));
  }
  if (const auto* lit = expr.as<parse::Expr::StringLit>()) {
    if (expected.is(TypeKind::StringLiteral)) return std::nullopt;
    auto keys = string_literal_keys(c, expected);
    std::string text(lit->value);
    if (!keys) {
      if (literal_member(c, expected, TypeKind::StringLiteral, Type::string_literal(text)))
        return Checked<TypedExpr>(TypedExpr(TypedExpr::StringLit{text, Type::string_literal(text), lit->span}));
      return std::nullopt;
    }
    // Here each member is a string literal, so no other member could accept a different text: "x"
    // against `"r" | "w"` ends in the diagnostic below.
    for (const std::string& k : *keys)
      if (k == text)
        return Checked<TypedExpr>(TypedExpr(TypedExpr::StringLit{text, Type::string_literal(k), lit->span}));
    return Checked<TypedExpr>(
        Diagnostic::error(fill_message("Expected type {}, got \"{}\"", {expected.str(), text}), lit->span));
  }
  return std::nullopt;
}

}  // namespace kiv::check
