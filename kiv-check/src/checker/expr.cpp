// GCC 12 takes the moved-from variant and optional members of typed nodes in
// this file for uninitialised reads once they are inlined; they are not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "assign.hpp"
#include "check.hpp"
#include "unions.hpp"
#include "widen.hpp"

namespace kiv::check {

Type unsuffixed_int_type(int64_t value, bool written_negative);
Checked<TypedExpr> infer_int_literal(const parse::Expr::IntLit& lit, bool written_negative);
Checked<TypedExpr> infer_float_literal(const parse::Expr::FloatLit& lit);
// Integer values travel as int64_t, so a literal above the signed range has negative bits:
// 18446744073709551615 is held as -1. This answer separates it from a real -1 and has to be passed
// along wherever an integer literal is typed.
bool written_negative(const parse::Expr::IntLit& lit);

namespace {

// Nesting of the expression being checked; deep input is reported, never followed.
thread_local unsigned g_depth = 0;

// Counts one level of nesting for as long as it lives. infer_expr and check_expr each create one,
// so recursion that alternates between them is counted in a single total, and the destructor gives
// the level back on error returns as well. A node that check_expr hands on to infer_expr uses two
// levels, because the outer guard is still alive.
struct DepthGuard {
  DepthGuard() { ++g_depth; }
  ~DepthGuard() { --g_depth; }
  // The current guard is already included in the count, so kMaxCheckDepth levels pass and the next
  // one is refused.
  bool too_deep() const { return g_depth > kMaxCheckDepth; }
};

Diagnostic too_deep_error(Span span) { return Diagnostic::error("expression is nested too deeply to check", span); }

// Keeps the parts in source order and puts no demand on the type of an embedded expression. The
// first part that fails ends the whole literal with its diagnostic.
Checked<TypedExpr> infer_interp(Checker& c, const parse::Expr::InterpString& s) {
  TypedExpr::InterpString out{{}, s.span};
  for (const parse::StringPart& part : s.parts) {
    if (part.kind == parse::StringPart::Kind::Literal) {
      out.parts.push_back(TypedStringPart{std::string(part.text)});
      continue;
    }
    auto typed = infer_expr(c, *part.expr);
    if (failed(typed)) return std::get<Diagnostic>(typed);
    out.parts.push_back(TypedStringPart{Box<TypedExpr>(std::get<TypedExpr>(std::move(typed)))});
  }
  return TypedExpr(std::move(out));
}

// One element is mere grouping, so `(x)` has exactly the type of x and leaves no node of its own.
// Other lengths become an Array node whose type is a Tuple: `(x, y)` gives two elements and a
// two-slot type.
Checked<TypedExpr> infer_tuple(Checker& c, const parse::Expr::Tuple& t) {
  if (t.elements.size() == 1) return infer_expr(c, t.elements[0]);
  TypedExpr::Array out{{}, {}, Type(), t.span};
  TypeList types;
  for (const parse::Expr& e : t.elements) {
    auto typed = infer_expr(c, e);
    if (failed(typed)) return std::get<Diagnostic>(typed);
    // The type has to be read before the next line moves the node out of `typed`.
    types.push_back(std::get<TypedExpr>(typed).ty());
    out.elements.push_back(std::get<TypedExpr>(std::move(typed)));
  }
  out.ty = Type::tuple(std::move(types));
  return TypedExpr(std::move(out));
}

// Picks the inference rule by expression kind. Composite rules come back through infer_expr for
// their children, which keeps the depth count right; calling this directly would bypass the limit.
Checked<TypedExpr> infer_dispatch(Checker& c, const parse::Expr& expr) {
  using E = parse::Expr;
  if (const auto* e = expr.as<E::IntLit>()) return infer_int_literal(*e, written_negative(*e));
  if (const auto* e = expr.as<E::FloatLit>()) return infer_float_literal(*e);
  if (const auto* e = expr.as<E::StringLit>())
    return TypedExpr(TypedExpr::StringLit{std::string(e->value), Type::string(), e->span});
  if (const auto* e = expr.as<E::BoolLit>()) return TypedExpr(TypedExpr::BoolLit{e->span, e->value});
  if (const auto* e = expr.as<E::NullLit>()) return TypedExpr(TypedExpr::NullLit{e->span});
  if (const auto* e = expr.as<E::Ident>()) return infer_identifier(c, e->name, e->span);
  if (const auto* e = expr.as<E::InterpString>()) return infer_interp(c, *e);
  if (const auto* e = expr.as<E::Binary>()) return infer_binary(c, *e);
  if (const auto* e = expr.as<E::Unary>()) return infer_unary(c, *e);
  if (const auto* e = expr.as<E::Call>()) {
    auto r = check_call(c, *e);
    // Narrowings known before a call do not outlive it, since the called code may change what a
    // narrowed path holds. The clear follows check_call, so checking the call itself starts with
    // them still in force, and it happens on failure too.
    c.path_narrowings.clear();
    return r;
  }
  // Member nodes take the method call path and therefore drop path narrowings just as plain calls
  // do.
  if (const auto* e = expr.as<E::Member>()) {
    auto r = check_method_call(c, *e);
    c.path_narrowings.clear();
    return r;
  }
  if (const auto* e = expr.as<E::Block>()) return infer_block(c, *e);
  // Without an expected type a lambda is checked like a nameless declaration, so an unannotated
  // parameter starts as a fresh type variable.
  if (const auto* e = expr.as<E::Lambda>()) return check_function_decl(c, *e, std::nullopt);
  if (const auto* e = expr.as<E::Array>()) return infer_array_literal(c, *e);
  if (const auto* e = expr.as<E::Assign>()) return check_assignment(c, e->name, *e->value, e->span);
  if (const auto* e = expr.as<E::Tuple>()) return infer_tuple(c, *e);
  // flow: if, `??`, match, `is`/`has`
  if (const auto* e = expr.as<E::If>()) return infer_if(c, *e);
  if (const auto* e = expr.as<E::Coalesce>()) return infer_coalesce(c, *e);
  if (const auto* e = expr.as<E::Match>()) return infer_match(c, *e);
  if (const auto* e = expr.as<E::Is>()) return infer_is(c, *e);
  if (const auto* e = expr.as<E::Has>()) return infer_has(c, *e);
  // indexing and object literals
  if (const auto* e = expr.as<E::Index>()) return infer_index(c, *e);
  if (const auto* e = expr.as<E::IndexAssign>()) return infer_index_assign(c, *e);
  if (const auto* e = expr.as<E::Object>()) return infer_object_literal(c, *e);
  // Unreachable while every kind above has its rule; an open value is the harmless answer.
  return TypedExpr(TypedExpr::Ident{Type::any_val(), kPlaceholderBindingId, expr.span()});
}

}  // namespace

// Types an expression from its own content, with no expected type. Past the limit the answer is a
// diagnostic at this expression's span, and none of its children are visited.
Checked<TypedExpr> infer_expr(Checker& checker, const parse::Expr& expr) {
  DepthGuard guard;
  if (guard.too_deep()) return too_deep_error(expr.span());
  return infer_dispatch(checker, expr);
}

// ---- checking against an expected type ----

namespace {

// Besides the two types, the message carries whatever detail mismatch_detail finds. The hint is
// for an array literal given where a single number is expected: with `Int32` expected and an array
// of numbers found, it suggests `Int32[]`.
Diagnostic mismatch_error(const Checker& c, const Type& expected, const Type& got, const parse::Expr& expr) {
  std::string message = fill_message("Expected type {}, got {}", {expected.str(), got.str()});
  if (auto detail = mismatch_detail(c, got, expected)) message += *detail;
  Diagnostic d = Diagnostic::error(std::move(message), expr.span());
  if (expected.is_numeric() && expr.is<parse::Expr::Array>() && got.is(TypeKind::Array)) {
    unsigned depth = 0;
    const Type& el = got.inner();
    if (el.is_numeric() || is_assignable(el, expected, &c.env, c.stdlib_mode, depth))
      d = std::move(d).with_hint(fill_message(
          "did you mean `{}[]`? (the value is an array; annotate the array element type with `[]`)", {expected.str()}));
  }
  return d;
}

// Gives a typed literal, a diagnostic, or nullopt when the expected type is neither an integer nor
// an integer literal type. With nullopt, check_expr goes on to infer the literal and test
// assignability.
std::optional<Checked<TypedExpr>> check_int_literal(const parse::Expr::IntLit& lit, const Type& expected,
                                                    bool written_negative) {
  // Negative bits without a written minus are a literal above the signed range, which
  // only UInt64 holds; a written negative is range-checked by its bits like any other.
  if (!written_negative && lit.value < 0 && expected.is_integer() && !expected.is(TypeKind::UInt64))
    return Checked<TypedExpr>(
        Diagnostic::error(fill_message("literal {} is out of range for type {}",
                                       {std::to_string(static_cast<uint64_t>(lit.value)), expected.str()}),
                          lit.span));
  // The literal takes the expected type directly, so 5 against Int8 becomes an Int8 literal with
  // no Convert around it. The range check must come first, because the node stores the 64-bit
  // value unchanged.
  if (expected.is_integer()) {
    if (auto d = check_literal_range(lit.value, expected, lit.span)) return Checked<TypedExpr>(*d);
    return Checked<TypedExpr>(TypedExpr(TypedExpr::IntLit{expected, lit.value, lit.span}));
  }
  // A literal type admits one value: type 5 accepts 5 and rejects 6. The node keeps the literal
  // type, not the wider integer type.
  if (expected.is(TypeKind::IntLiteral)) {
    if (expected.int_value() == lit.value)
      return Checked<TypedExpr>(TypedExpr(TypedExpr::IntLit{expected, lit.value, lit.span}));
    return Checked<TypedExpr>(
        Diagnostic::error(fill_message("Expected literal type {}, got {}",
                                       {std::to_string(expected.int_value()), std::to_string(lit.value)}),
                          lit.span));
  }
  return std::nullopt;
}

// Applies only to a literal type, where the text must match exactly. Plain String and other
// expected types get nullopt and are left to inference.
std::optional<Checked<TypedExpr>> check_string_literal(const parse::Expr::StringLit& lit, const Type& expected) {
  if (!expected.is(TypeKind::StringLiteral)) return std::nullopt;
  if (expected.text() == lit.value)
    return Checked<TypedExpr>(TypedExpr(TypedExpr::StringLit{std::string(lit.value), expected, lit.span}));
  return Checked<TypedExpr>(Diagnostic::error(
      fill_message("Expected literal type \"{}\", got \"{}\"", {expected.text(), std::string(lit.value)}), lit.span));
}

// Types an array literal from the expected Array or Tuple, or from a fitting Tuple inside a Union.
// For other expected types it returns nullopt, and the inferred array then meets the ordinary
// assignability test.
std::optional<Checked<TypedExpr>> check_array_against(Checker& c, const parse::Expr::Array& arr, const Type& expected) {
  // Spreads are not counted, so `[...xs, 1]` has one item. Against a union it would select a
  // one-element tuple member and then be refused there because of the spread.
  std::size_t items = 0;
  for (const auto& el : arr.elements) items += el.kind == parse::ArrayElement::Kind::Item;
  // The first tuple member with the right item count is final: if an element then fails against
  // it, later members of the same length are not tried. For `[a, b]`, a three-slot member is
  // passed over and the first two-slot member is used.
  if (expected.is(TypeKind::Union)) {
    for (const Type& m : expected.items())
      if (m.is(TypeKind::Tuple) && m.items().size() == items) return check_array_against(c, arr, m);
    return std::nullopt;
  }
  if (expected.is(TypeKind::Array)) {
    TypedExpr::Array out{{}, {}, expected, arr.span};
    const Type& el_ty = expected.inner();
    for (const auto& el : arr.elements) {
      if (el.kind == parse::ArrayElement::Kind::Item) {
        // Each item is checked against the element type, so literals and lambdas inside the array
        // get their context from it.
        auto typed = check_expr(c, *el.expr, el_ty);
        if (failed(typed)) return typed;
        out.elements.push_back(std::get<TypedExpr>(std::move(typed)));
        continue;
      }
      // A spread is inferred without context, as it stands for a whole array and not for one
      // element. A tuple is refused here, because the test is for the Array kind.
      auto typed = infer_expr(c, *el.expr);
      if (failed(typed)) return typed;
      Type st = std::get<TypedExpr>(typed).ty();
      if (!st.is(TypeKind::Array))
        return Checked<TypedExpr>(Diagnostic::error(
            fill_message("spread element must be an array, but got `{}`", {st.str()}), el.expr->span()));
      // The stored position is the number of plain items before the spread. In `[a, ...xs, b]` it
      // is 1; in `[...xs, ...ys]` both are 0, and their order in the list tells them apart.
      out.spreads.emplace_back(out.elements.size(), std::get<TypedExpr>(std::move(typed)));
    }
    // An expected tuple element that still has type variables would leave them in the array's
    // type. The first checked element supplies the concrete tuple type instead; with no plain
    // items there is nothing to read, so the variables are erased.
    if (el_ty.is(TypeKind::Tuple) && has_type_vars(el_ty))
      out.ty = Type::array(out.elements.empty() ? erase_type_vars(el_ty) : out.elements.front().ty());
    return Checked<TypedExpr>(TypedExpr(std::move(out)));
  }
  if (expected.is(TypeKind::Tuple)) {
    const TypeList& slots = expected.items();
    // A spread's length is unknown here, so it cannot be matched to tuple slots.
    for (const auto& el : arr.elements)
      if (el.kind == parse::ArrayElement::Kind::Spread)
        return Checked<TypedExpr>(Diagnostic::error(
            fill_message("a spread cannot fill the elements of the tuple type {}", {expected.str()}), el.expr->span()));
    if (items != slots.size())
      return Checked<TypedExpr>(
          Diagnostic::error(fill_message("Expected a {}-element array for type {}, got {} element(s)",
                                         {std::to_string(slots.size()), expected.str(), std::to_string(items)}),
                            arr.span));
    TypedExpr::Array out{{}, {}, Type(), arr.span};
    TypeList types;
    // Spreads were ruled out and the counts compared above, so i indexes the literal's elements
    // and the tuple's slots in step.
    for (std::size_t i = 0; i < items; ++i) {
      auto typed = check_expr(c, *arr.elements[i].expr, slots[i]);
      if (failed(typed)) return typed;
      types.push_back(std::get<TypedExpr>(typed).ty());
      out.elements.push_back(std::get<TypedExpr>(std::move(typed)));
    }
    // The type is collected from the elements as they were checked, so it can be more specific
    // than the expected tuple.
    out.ty = Type::tuple(std::move(types));
    return Checked<TypedExpr>(TypedExpr(std::move(out)));
  }
  return std::nullopt;
}

// Literal and shape rules that type the expression from the expected type itself.
std::optional<Checked<TypedExpr>> check_special(Checker& c, const parse::Expr& expr, const Type& expected) {
  using E = parse::Expr;
  // calls and expressions (check-6): literals against literal-type unions, blocks against context types
  if (auto keyed = check_literal_keys(c, expr, expected)) return keyed;
  // If check_block_against declines, no later rule matches a Block, and check_expr falls back to
  // inferring it.
  if (const auto* e = expr.as<E::Block>())
    if (auto checked = check_block_against(c, *e, expected)) return checked;
  // A suffixed literal already names its type, so it skips this rule and goes through inference
  // and the assignability test.
  if (const auto* e = expr.as<E::IntLit>(); e && !e->suffix)
    return check_int_literal(*e, expected, written_negative(*e));
  if (const auto* e = expr.as<E::FloatLit>(); e && !e->suffix && expected.is(TypeKind::Float32))
    return Checked<TypedExpr>(TypedExpr(TypedExpr::FloatLit{expected, e->value, e->span}));
  if (const auto* e = expr.as<E::StringLit>()) return check_string_literal(*e, expected);
  // The expected function supplies parameter types and result. Against any other kind the lambda
  // is inferred on its own.
  if (const auto* e = expr.as<E::Lambda>(); e && expected.is(TypeKind::Function))
    return check_lambda(c, *e, expected.items(), expected.ret());
  if (const auto* e = expr.as<E::Array>()) return check_array_against(c, *e, expected);
  // flow: if and match against a context type
  if (const auto* e = expr.as<E::If>()) return check_if(c, *e, expected);
  // A match is held to the expected type only when is_context_type accepts that type; otherwise it
  // is inferred and compared afterwards.
  if (const auto* e = expr.as<E::Match>(); e && is_context_type(expected)) return check_match(c, *e, expected);
  if (const auto* e = expr.as<E::Object>()) return check_object_literal(c, *e, expected);
  return std::nullopt;
}

// Makes the expected type visible to the call rules through the checker, as infer_expr has no
// parameter for it. A bare type variable is not published.
Checked<TypedExpr> type_for_expected(Checker& c, const parse::Expr& expr, const Type& expected) {
  bool is_call = expr.is<parse::Expr::Call>() || expr.is<parse::Expr::Member>();
  if (!is_call || expected.is(TypeKind::TypeVar)) return infer_expr(c, expr);
  // The previous value is kept because calls nest, and an outer call still needs its own expected
  // type once an inner one is done. Errors come back as values, so the restore below is reached on
  // failure too.
  std::optional<Type> saved = std::move(c.call_expected_type);
  c.call_expected_type = expected;
  auto r = infer_expr(c, expr);
  c.call_expected_type = std::move(saved);
  return r;
}

bool is_array_allocate_call(const parse::Expr& expr) {
  const auto* call = expr.as<parse::Expr::Call>();
  if (!call) return false;
  const auto* id = call->callee->as<parse::Expr::Ident>();
  return id && id->name == "kiv_array_allocate";
}

}  // namespace

// Tries the rules that build the node from the expected type first, then infers and tests
// assignability. On success the node may still have a narrower type than `expected`, so callers
// that need the exact type read it from the result.
Checked<TypedExpr> check_expr(Checker& c, const parse::Expr& expr, const Type& expected) {
  DepthGuard guard;
  if (guard.too_deep()) return too_deep_error(expr.span());
  if (auto special = check_special(c, expr, expected)) return std::move(*special);
  auto typed = type_for_expected(c, expr, expected);
  if (failed(typed)) return typed;
  TypedExpr& te = std::get<TypedExpr>(typed);
  // A copy, so it stays valid when the node is moved into a Convert below.
  Type t = te.ty();
  // An allocation says nothing about its elements, so its array of open values takes the whole
  // expected array type, written onto the call node. Returning here leaves out the assignability
  // test, which has nothing left to decide.
  if (is_array_allocate_call(expr) && t.is(TypeKind::Array) && t.inner().is_any_val() && expected.is(TypeKind::Array) &&
      !expected.inner().is_any_val()) {
    te.as<TypedExpr::Call>()->ty = expected;
    return typed;
  }
  unsigned depth = 0;
  if (!is_assignable(t, expected, &c.env, c.stdlib_mode, depth)) return mismatch_error(c, expected, t, expr);
  if (t.eq(expected)) return typed;
  // Assignable numeric types that differ need an explicit conversion node. An Int32 value accepted
  // for Int64 is wrapped in a Convert that records both types.
  if (t.is_numeric() && expected.is_numeric())
    return TypedExpr(TypedExpr::Convert{t, expected, Box<TypedExpr>(std::move(te)), expr.span()});
  // Other assignable values are returned with their own type and no wrapper.
  return typed;
}

}  // namespace kiv::check
