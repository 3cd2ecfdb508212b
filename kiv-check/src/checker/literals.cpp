#include <limits>

#include "kiv/check/check.hpp"
#include "kiv/check/widen.hpp"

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
  return Type::int32();
}

}  // namespace

// The parser folds a minus into the literal, and the lexer keeps a literal above
// the signed range as negative bits; only the written form tells them apart, and
// such a literal has at least 19 digits where a written one is one character
// longer than its digits.
bool written_negative(const parse::Expr::IntLit& lit) {
  if (lit.value >= 0) return false;
  std::size_t len = lit.span.end - lit.span.start;
  if (len < 19) return true;
  return len == std::to_string(lit.value).size() && len != std::to_string(static_cast<uint64_t>(lit.value)).size();
}

// A negative value below the 32-bit range is a signed 64-bit value: the lexer
// only makes negative bit patterns for literals above the signed range, and
// those are written without a minus sign.
Type unsuffixed_int_type(int64_t value, bool written_negative) {
  if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
    return Type::int32();
  if (value >= 0 || written_negative) return Type::int64();
  return Type::uint64();
}

Checked<TypedExpr> infer_int_literal(const parse::Expr::IntLit& lit, bool written_negative) {
  if (!lit.suffix) return TypedExpr(TypedExpr::IntLit{unsuffixed_int_type(lit.value, written_negative), lit.value, lit.span});
  Type t = suffix_type(*lit.suffix);
  if (t.is_float()) return TypedExpr(TypedExpr::FloatLit{t, static_cast<double>(lit.value), lit.span});
  if (auto d = check_literal_range(lit.value, t, lit.span)) return *d;
  return TypedExpr(TypedExpr::IntLit{t, lit.value, lit.span});
}

Checked<TypedExpr> infer_float_literal(const parse::Expr::FloatLit& lit) {
  Type t = lit.suffix ? suffix_type(*lit.suffix) : Type::float64();
  return TypedExpr(TypedExpr::FloatLit{t, lit.value, lit.span});
}

}  // namespace kiv::check
