/*
 * Types blocks and array literals. A block runs in a scope of its own: its overloads are
 * registered first, its statements are checked in order, and its type is that of its result
 * expression, which is either inferred or checked against an expected type. An array literal has
 * its elements inferred one by one, with spreads kept apart from plain elements, and their types
 * joined into one element type.
 */
#include "check.hpp"
#include "unions.hpp"
#include "widen.hpp"

namespace kiv::check {

namespace {

// A block in a scope of its own; its result is inferred, or checked against `expected`.
Checked<TypedExpr> type_block(Checker& c, const parse::Expr::Block& block, const std::optional<Type>& expected) {
  // Both counts are taken before anything is pushed, so `finish` can cut the checker back to this
  // state on the error path as well as on success.
  std::size_t scopes = c.env.scope_count();
  std::size_t narrowings = c.path_narrowings.size();
  c.env.push_scope();
  register_overloads(c, block.stmts);
  bool saved_tail = c.tail_position;
  // A statement is not in tail position even when the block is. The saved flag comes back only for
  // the result expression.
  c.tail_position = false;
  auto finish = [&] {
    c.tail_position = saved_tail;
    c.env.truncate_scopes(scopes);
    // The guard stops `resize` from growing the list if it is already shorter than at entry.
    if (c.path_narrowings.size() > narrowings) c.path_narrowings.resize(narrowings);
  };
  // The null literal and the default type only fill the fields until the result is typed; both are
  // overwritten before `out` is returned.
  TypedExpr::Block out{{}, Type(), Box<TypedExpr>(TypedExpr(TypedExpr::NullLit{block.span})), block.span};
  for (const parse::Stmt& stmt : block.stmts) {
    auto typed = check_stmt(c, stmt);
    if (failed(typed)) {
      finish();
      return std::get<Diagnostic>(std::move(typed));
    }
    out.stmts.push_back(std::get<TypedStmt>(std::move(typed)));
  }
  c.tail_position = saved_tail;
  auto result = expected ? check_expr(c, *block.result, *expected) : infer_expr(c, *block.result);
  finish();
  if (failed(result)) return result;
  // The type has to be read before the next line moves the expression out of `result`.
  out.ty = std::get<TypedExpr>(result).ty();
  out.result = Box<TypedExpr>(std::get<TypedExpr>(std::move(result)));
  return TypedExpr(std::move(out));
}

}  // namespace

Checked<TypedExpr> infer_block(Checker& c, const parse::Expr::Block& block) {
  return type_block(c, block, std::nullopt);
}

// Decides whether an expected type is worth pushing into a block. Int32 and Float64 reach the
// default branch, so a block expected to be one of them is simply inferred.
bool is_context_type(const Type& t) {
  switch (t.kind()) {
    case TypeKind::Int8:
    case TypeKind::Int16:
    case TypeKind::Int64:
    case TypeKind::UInt8:
    case TypeKind::UInt16:
    case TypeKind::UInt32:
    case TypeKind::UInt64:
    case TypeKind::Float32:
    case TypeKind::Record:
    case TypeKind::Union:
    case TypeKind::Alias: return true;
    default: return contains_string_literal(t);
  }
}

// Like inference, but the result expression is checked: `val x: Int64 =` over a block of literals.
std::optional<Checked<TypedExpr>> check_block_against(Checker& c, const parse::Expr::Block& block,
                                                      const Type& expected) {
  // A tuple counts only when the result is written as an array literal, because inference would
  // type that literal as an array.
  bool tuple_result = expected.is(TypeKind::Tuple) && block.result->is<parse::Expr::Array>();
  if (!is_context_type(expected) && !tuple_result) return std::nullopt;
  return type_block(c, block, expected);
}

Checked<TypedExpr> infer_array_literal(Checker& c, const parse::Expr::Array& array) {
  TypedExpr::Array out{{}, {}, Type(), array.span};
  TypeList element_types;
  std::vector<Span> item_spans;
  element_types.reserve(array.elements.size());
  out.elements.reserve(array.elements.size());
  item_spans.reserve(array.elements.size());
  for (const parse::ArrayElement& el : array.elements) {
    auto typed = infer_expr(c, *el.expr);
    if (failed(typed)) return typed;
    Type t = std::get<TypedExpr>(typed).ty();
    if (el.kind == parse::ArrayElement::Kind::Spread) {
      if (!t.is(TypeKind::Array))
        return Diagnostic::error(fill_message("spread element must be an array, but got `{}`", {t.str()}),
                                 el.expr->span());
      element_types.push_back(t.inner());
      // A spread is stored with the number of plain elements before it: in `[a, ...b, c]` it gets
      // index 1, and `c` becomes `elements[1]`.
      out.spreads.emplace_back(out.elements.size(), std::get<TypedExpr>(std::move(typed)));
      continue;
    }
    element_types.push_back(t);
    out.elements.push_back(std::get<TypedExpr>(std::move(typed)));
    item_spans.push_back(el.span());
  }
  // Every element is typed first, so an error in a later element wins over a stream earlier on.
  for (std::size_t i = 0; i < out.elements.size(); ++i)
    if (contains_stream(out.elements[i].ty()))
      return Diagnostic::error(
          "a Stream cannot be stored in an array element — keep it in a `val` binding (a Stream is an affine "
          "resource; v1 confines it to local bindings)",
          item_spans[i]);
  out.ty = Type::array(element_types.empty() ? Type::never() : join_types(drop_empty_arrays(element_types)));
  return TypedExpr(std::move(out));
}

}  // namespace kiv::check
