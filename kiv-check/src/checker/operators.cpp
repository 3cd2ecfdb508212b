/*
 * Infers the types of binary and unary operators. infer_binary infers the left operand and then
 * the right, lets an integer literal take the type of the other side, and computes the result from
 * the two types by operator class. That order matters: the right side of `&&` and `||` depends on
 * facts taken from the left, and the result rule has to see the adapted literal type. The result
 * rules do not know where the operator stands, so their errors carry an empty span until
 * infer_binary fills it in.
 */
#include "check.hpp"
#include "widen.hpp"

namespace kiv::check {

namespace {

using parse::BinOp;

bool is_tv(const Type& t) { return t.is(TypeKind::TypeVar); }
bool is_stringy(const Type& t) { return t.is(TypeKind::String) || t.is(TypeKind::StringLiteral); }

// Operands are never in tail position; the flag comes back however the operator ends.
struct TailOff {
  // Keeps a reference, so it must not outlive the Checker. restore may run twice, once by hand and
  // once from the destructor, because it writes the same saved value.
  explicit TailOff(Checker& c) : c(c), saved(c.tail_position) { c.tail_position = false; }
  ~TailOff() { restore(); }
  void restore() { c.tail_position = saved; }
  Checker& c;
  bool saved;
};

// Dereferences the join without a test, so both types must be numeric; arithmetic_type and
// bitwise_type check that before they call it.
Type widen_numeric(const Type& a, const Type& b) { return *numeric_join(a, b); }

bool is_unsuffixed_int(const parse::Expr& e) {
  const auto* lit = e.as<parse::Expr::IntLit>();
  return lit && !lit->suffix;
}

Diagnostic literal_out_of_range(const std::string& shown, const Type& target, Span span) {
  return Diagnostic::error(fill_message("literal {} is out of range for type {}", {shown, target.str()}), span);
}

// An unsuffixed literal takes the integer type of the other operand when it fits.
std::optional<Diagnostic> adapt_int_literal(TypedExpr& literal, const Type& other, const parse::Expr& source) {
  const auto* src = source.as<parse::Expr::IntLit>();
  auto* lit = literal.as<TypedExpr::IntLit>();
  // An empty result means no error, not that the literal was changed: a suffixed literal, or one
  // beside a type that is not an integer, keeps its type.
  if (!src || src->suffix || !lit || !other.is_integer()) return std::nullopt;
  // A negative literal is rejected beside an unsigned type before any range check. Without a
  // minus, 18446744073709551615 is held as -1: beside an Int64 operand it is an error, and the
  // cast back to unsigned prints it as written.
  if (src->negative && other.is_unsigned_integer())
    return literal_out_of_range(std::to_string(lit->value), other, lit->span);
  // Negative bits without a written minus are a literal above the signed range, which only UInt64 holds.
  if (!src->negative && lit->value < 0 && !other.is(TypeKind::UInt64))
    return literal_out_of_range(std::to_string(static_cast<uint64_t>(lit->value)), other, lit->span);
  if (auto d = check_literal_range(lit->value, other, lit->span)) return d;
  // Changing the node in place lets result_type see equal types: beside a UInt8 operand, 1 becomes
  // a UInt8, while 300 has already failed the range check and the node is untouched.
  lit->ty = other;
  return std::nullopt;
}

std::string op_name(BinOp op) { return std::string(parse::bin_op_name(op)); }

Checked<Type> arithmetic_type(const Checker& c, BinOp op, const Type& l, const Type& r) {
  // Tested first, so that a string beside a type variable gets this message and not one of the
  // result types below.
  if (op == BinOp::Add && (is_stringy(l) || is_stringy(r)))
    return Diagnostic::error("String concatenation with + is not supported; use interpolation: \"${a}${b}\"", Span{});
  // A type variable listed in number_type_vars is itself the result, and the left one wins when
  // both are listed.
  if (is_tv(l) && c.number_type_vars.count(l.var_id())) return l;
  if (is_tv(r) && c.number_type_vars.count(r.var_id())) return r;
  if (l.is_numeric() && r.is_numeric()) return widen_numeric(l, r);
  if (!is_tv(l) && !is_tv(r))
    return Diagnostic::error(fill_message("Cannot apply operator {} to {} and {}", {op_name(op), l.str(), r.str()}),
                             Span{});
  // Reached when at least one side is a type variable not listed as a number, so the operands do
  // not settle a result type.
  return Type::any_val();
}

Diagnostic bitwise_one(BinOp op, const Type& t) {
  return Diagnostic::error(
      fill_message("bitwise operator {} requires integer operands, got {}", {op_name(op), t.str()}), Span{});
}
Diagnostic bitwise_two(BinOp op, const Type& l, const Type& r) {
  return Diagnostic::error(
      fill_message("bitwise operator {} requires integer operands, got {} and {}", {op_name(op), l.str(), r.str()}),
      Span{});
}

Checked<Type> bitwise_type(BinOp op, const Type& l, const Type& r) {
  // Floats are turned away first, which lets the message name that one operand even when the other
  // is a type variable.
  if (l.is_float()) return bitwise_one(op, l);
  if (r.is_float()) return bitwise_one(op, r);
  if (l.is_integer() && r.is_integer()) return widen_numeric(l, r);
  if (l.is_integer()) return is_tv(r) ? Checked<Type>(l) : Checked<Type>(bitwise_two(op, l, r));
  // Two type variables settle on Int32; with one on the left, the right side's type is the result.
  if (is_tv(l)) return is_tv(r) ? Type::int32() : r;
  if (is_tv(r)) return l;
  return bitwise_two(op, l, r);
}

Checked<Type> shift_type(BinOp op, const Type& l, const Type& r) {
  if (l.is_float()) return bitwise_one(op, l);
  if (r.is_float()) return bitwise_one(op, r);
  if (!r.is_integer() && !is_tv(r)) return bitwise_one(op, r);
  // The result follows the left operand alone, so a UInt8 shifted by an Int64 stays UInt8.
  if (l.is_integer()) return l;
  if (is_tv(l)) return Type::int32();
  return bitwise_one(op, l);
}

enum class OpClass { Compare, Logic, Arith, Bitwise, Shift };

OpClass class_of(BinOp op) {
  switch (op) {
    case BinOp::Eq:
    case BinOp::NotEq:
    case BinOp::Lt:
    case BinOp::LtEq:
    case BinOp::Gt:
    case BinOp::GtEq: return OpClass::Compare;
    case BinOp::And:
    case BinOp::Or: return OpClass::Logic;
    case BinOp::BAnd:
    case BinOp::BOr:
    case BinOp::BXor: return OpClass::Bitwise;
    case BinOp::Shl:
    case BinOp::Shr: return OpClass::Shift;
    // An operator added to BinOp without a case above is typed as arithmetic.
    default: return OpClass::Arith;
  }
}

Checked<Type> result_type(const Checker& c, BinOp op, const Type& l, const Type& r) {
  switch (class_of(op)) {
    case OpClass::Compare:
    // Both classes give Boolean without looking at l and r, which is why adapt_operands leaves
    // their literals alone.
    case OpClass::Logic: return Type::boolean();
    case OpClass::Arith: return arithmetic_type(c, op, l, r);
    case OpClass::Bitwise: return bitwise_type(op, l, r);
    case OpClass::Shift: return shift_type(op, l, r);
  }
  return Type::boolean();
}

std::optional<Diagnostic> adapt_operands(const parse::Expr::Binary& bin, TypedExpr& left, TypedExpr& right) {
  OpClass k = class_of(bin.op);
  if (k == OpClass::Compare || k == OpClass::Logic) return std::nullopt;
  // Two unsuffixed literals keep their own types, so the wider one wins on either side.
  bool both_literals = is_unsuffixed_int(*bin.left) && is_unsuffixed_int(*bin.right);
  if (both_literals) return std::nullopt;
  // At most one of the two calls changes a literal, since a pair of unsuffixed ones has returned
  // above and a suffixed one is left as it is.
  if (auto d = adapt_int_literal(left, right.ty(), *bin.left)) return d;
  // The result of a shift does not depend on the type of the count, so a literal count keeps its
  // own type, while a literal on the left has already taken the count's type.
  if (k == OpClass::Shift) return std::nullopt;
  return adapt_int_literal(right, left.ty(), *bin.right);
}

// The right operand of `a && b` sees what holds when `a` is true, that of `a || b` what holds when it is false.
Checked<TypedExpr> infer_right_operand(Checker& c, const parse::Expr::Binary& bin) {
  if (bin.op != BinOp::And && bin.op != BinOp::Or) return infer_expr(c, *bin.right);
  std::vector<Narrowing> facts = condition_narrowings(c, *bin.left);
  // Both sizes are taken before the scope is pushed, so the cuts below remove the scope and the
  // path narrowings added with it, also when the right operand fails. What `a` proves is thus
  // visible in `b` and gone after the expression.
  std::size_t scopes = c.env.scope_count();
  std::size_t narrowings = c.path_narrowings.size();
  c.env.push_scope();
  apply_narrowings(c, facts, bin.op == BinOp::And ? NarrowSide::Then : NarrowSide::Else);
  auto right = infer_expr(c, *bin.right);
  c.env.truncate_scopes(scopes);
  // The size test keeps resize from growing the list if inference has left it shorter.
  if (c.path_narrowings.size() > narrowings) c.path_narrowings.resize(narrowings);
  return right;
}

}  // namespace

Checked<TypedExpr> infer_binary(Checker& c, const parse::Expr::Binary& bin) {
  TailOff tail(c);
  auto left = infer_expr(c, *bin.left);
  if (failed(left)) return left;
  Checked<TypedExpr> right = infer_right_operand(c, bin);
  if (failed(right)) return right;
  tail.restore();
  TypedExpr& l = std::get<TypedExpr>(left);
  TypedExpr& r = std::get<TypedExpr>(right);
  if (auto d = adapt_operands(bin, l, r)) return *d;
  auto ty = result_type(c, bin.op, l.ty(), r.ty());
  if (failed(ty)) {
    Diagnostic d = std::get<Diagnostic>(std::move(ty));
    // Puts the whole expression's span in place of the empty one from the result rules.
    d.span = bin.span();
    return d;
  }
  return TypedExpr(TypedExpr::Binary{std::get<Type>(ty), Box<TypedExpr>(std::move(l)), Box<TypedExpr>(std::move(r)),
                                     bin.span(), bin.op});
}

Checked<TypedExpr> infer_unary(Checker& c, const parse::Expr::Unary& un) {
  TailOff tail(c);
  auto operand = infer_expr(c, *un.operand);
  if (failed(operand)) return operand;
  tail.restore();
  TypedExpr& o = std::get<TypedExpr>(operand);
  Type t = o.ty();
  // Boolean is the answer for `!`. For `~` it is replaced by the operand's integer type, or by
  // Int32 for a type variable. An operator other than BitNot takes the `!` branch, which accepts a
  // Boolean or a type variable.
  Type result = Type::boolean();
  if (un.op == parse::UnaryOp::BitNot) {
    if (t.is_integer()) result = t;
    else if (is_tv(t)) result = Type::int32();
    else
      return Diagnostic::error(fill_message("bitwise operator ~ requires an integer operand, got {}", {t.str()}),
                               un.span);
  } else if (!t.is(TypeKind::Boolean) && !is_tv(t)) {
    return Diagnostic::error(fill_message("logical operator ! requires a boolean operand, got {}", {t.str()}), un.span);
  }
  return TypedExpr(TypedExpr::Unary{result, Box<TypedExpr>(std::move(o)), un.span, un.op});
}

}  // namespace kiv::check
