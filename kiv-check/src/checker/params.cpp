/*
 * Turns parameter annotations into types and lowers record and array parameter patterns into
 * destructuring statements. resolve_param_type walks the annotation through resolve_all,
 * resolve_record and resolve_function, which call back into it, and leaves the remaining forms to
 * resolve_type. destructure_param picks a record or array routine; each defines a binding per part
 * through bind_part, appends its statement to the output and then recurses into the sub-patterns.
 * Both halves change the Checker they are given: the first draws generic ids from it, the second
 * defines names in its environment.
 */
#include "params.hpp"

#include "resolve.hpp"
#include "unions.hpp"

namespace kiv::check {

namespace {

using TE = parse::TypeExpr;

// Resolves left to right and stops at the first failure. Ids already drawn for earlier items are
// not given back.
Checked<TypeList> resolve_all(Checker& c, const parse::List<TE*>& items) {
  TypeList out;
  for (const TE* item : items) {
    auto r = resolve_param_type(c, *item);
    if (failed(r)) return std::get<Diagnostic>(std::move(r));
    out.push_back(std::get<Type>(std::move(r)));
  }
  return out;
}

Checked<Type> resolve_record(Checker& c, const TE::Record& rec) {
  RecordFields fields;
  for (const parse::TypeRecordField& f : rec.fields) {
    auto r = resolve_param_type(c, *f.ty);
    if (failed(r)) return r;
    // A key written twice keeps the type of its last occurrence.
    fields.insert_or_assign(std::string(f.key), std::get<Type>(std::move(r)));
  }
  return Type::record(std::move(fields));
}

Checked<Type> resolve_function(Checker& c, const TE::Function& fn) {
  auto params = resolve_all(c, fn.params);
  // Parameters go first, so their variables get the lower ids: with next_generic_id at 7, a
  // function from `Number` to `Number` has parameter variable 7 and result variable 8. Both sides
  // are resolved before either is tested, and when both fail the result's diagnostic is the one
  // returned.
  auto result = resolve_param_type(c, *fn.result);
  if (failed(result)) return result;
  if (failed(params)) return std::get<Diagnostic>(std::move(params));
  TypeList ps = std::get<TypeList>(std::move(params));
  // The size is taken before the call because argument evaluation order is unspecified, and ps may
  // already be moved from there. An annotation has no default values, so the required count equals
  // the full parameter count.
  auto count = static_cast<uint32_t>(ps.size());
  return Type::function(std::move(ps), std::get<Type>(std::move(result)), std::nullopt, count);
}

}  // namespace

// `Number` stands anywhere in the annotation's own structure; each occurrence is its own variable.
Checked<Type> resolve_param_type(Checker& c, const parse::TypeExpr& ty) {
  // This test has to precede the resolve_type fallback, which would otherwise receive the name. A
  // tuple of two `Number`s with the counter at 5 gets variables 5 and 6 and leaves it at 7;
  // number_type_vars records both.
  if (const auto* named = ty.as<TE::Named>(); named && named->name == "Number") {
    uint32_t id = c.next_generic_id++;
    c.number_type_vars.insert(id);
    return Type::type_var(id);
  }
  if (const auto* arr = ty.as<TE::Array>()) {
    auto r = resolve_param_type(c, *arr->element);
    if (failed(r)) return r;
    return Type::array(std::get<Type>(std::move(r)));
  }
  if (const auto* tup = ty.as<TE::Tuple>()) {
    auto r = resolve_all(c, tup->elements);
    if (failed(r)) return std::get<Diagnostic>(std::move(r));
    return Type::tuple(std::get<TypeList>(std::move(r)));
  }
  if (const auto* un = ty.as<TE::Union>()) {
    auto r = resolve_all(c, un->members);
    if (failed(r)) return std::get<Diagnostic>(std::move(r));
    return make_union(std::get<TypeList>(std::move(r)));
  }
  if (const auto* fn = ty.as<TE::Function>()) return resolve_function(c, *fn);
  if (const auto* rec = ty.as<TE::Record>()) return resolve_record(c, *rec);
  // The subtree is handed over whole, so the `Number` rule above is not applied inside it. The
  // error comes back as bare text and gets the span of this node: a bad name inside a tuple is
  // reported at the name, not at the tuple.
  auto r = resolve_type(ty, c.env);
  if (auto* t = std::get_if<Type>(&r)) return *t;
  return Diagnostic::error(std::get<std::string>(r), ty.span());
}

namespace {

// A sub-pattern set aside until its parent's statement is in the output. The pattern pointer
// borrows from the parse tree, while the type is held by value because the loop variable it came
// from is gone by then.
struct Nested {
  const parse::Pattern* pattern;
  uint64_t id;
  Type ty;
};

using P = parse::Pattern;

// Gives a part a binding id whatever its pattern is. A nested record or array gets a placeholder
// binding and is queued, a name is defined with its own span, and anything else is defined as `_`
// so the statement still has an id to store.
uint64_t bind_part(Checker& c, const parse::Pattern& sub, const Type& ty, std::string_view placeholder,
                   std::vector<Nested>& nested) {
  if (sub.is<P::Record>() || sub.is<P::Array>()) {
    uint64_t id = c.env.define(placeholder, ty, false, std::nullopt);
    nested.push_back(Nested{&sub, id, ty});
    return id;
  }
  if (const auto* b = sub.as<P::Binding>()) {
    bind_name(c, b->name, b->span);
    return c.env.define(b->name, ty, false, b->span);
  }
  return c.env.define("_", ty, false, std::nullopt);
}

TypedExpr source_ident(uint64_t id, const Type& ty, Span span) { return TypedExpr(TypedExpr::Ident{ty, id, span}); }

void destructure_record(Checker& c, const P::Record& rec, uint64_t source, const Type& s, Span span,
                        std::vector<TypedStmt>& out) {
  std::vector<Nested> nested;
  TypedStmt::ObjectDestructure stmt{false, 0, {}, source_ident(source, s, span), s, source, span};
  for (const parse::ObjectPatternField& f : rec.fields) {
    std::string key;
    // An explicit key wins over the bound name: key `a` with binding `x` reads `a` and defines
    // `x`, while a lone binding `a` supplies both.
    if (f.key) key = std::string(*f.key);
    else if (const auto* b = f.pattern->as<P::Binding>()) key = std::string(b->name);
    Type field_ty = Type::any_val();
    // A record source without the field gives null rather than an error; a source that is not a
    // record gives any.
    if (s.is(TypeKind::Record)) {
      const Type* found = s.fields().find(key);
      field_ty = found ? *found : Type::null();
    }
    uint64_t id = bind_part(c, *f.pattern, field_ty, "__destr_field", nested);
    stmt.fields.push_back(DestructuredField{key, id, field_ty});
  }
  if (rec.rest) {
    bind_name(c, *rec.rest, span);
    stmt.has_rest = true;
    stmt.rest_binding_id = c.env.define(*rec.rest, Type::any_val(), false, std::nullopt);
  }
  // The parent goes out before the recursion because the nested statements read the placeholders
  // it fills. For `b` inside field `a`, the first statement stores `a` in a placeholder and the
  // second takes `b` from it.
  out.push_back(TypedStmt(std::move(stmt)));
  for (const Nested& n : nested) destructure_param(c, *n.pattern, n.id, n.ty, span, out);
}

// An index past the end of a tuple gives null: for two items, index 2 is already outside.
Type element_at(const Type& s, std::size_t i) {
  if (s.is(TypeKind::Array)) return s.inner();
  if (s.is(TypeKind::Tuple)) return i < s.items().size() ? s.items()[i] : Type::null();
  return Type::any_val();
}

void destructure_array(Checker& c, const P::Array& arr, uint64_t source, const Type& s, Span span,
                       std::vector<TypedStmt>& out) {
  std::vector<Nested> nested;
  TypedStmt::ArrayDestructure stmt{{}, source_ident(source, s, span), Type::any_val(), 0, std::nullopt, source, span};
  for (std::size_t i = 0; i < arr.elements.size(); ++i) {
    Type ty = element_at(s, i);
    uint64_t id = bind_part(c, *arr.elements[static_cast<uint32_t>(i)], ty, "__destr_elem", nested);
    stmt.elements.push_back(DestructuredElement{i, id, ty});
  }
  // Must run before the rest branch, which builds its array type from element_ty. The emptiness
  // test guards front(), and a source that is neither array nor tuple keeps the initial any.
  if (s.is(TypeKind::Array)) stmt.element_ty = s.inner();
  else if (s.is(TypeKind::Tuple)) stmt.element_ty = s.items().empty() ? Type::null() : s.items().front();
  if (arr.rest) {
    bind_name(c, *arr.rest, span);
    stmt.rest_ty = Type::array(stmt.element_ty);
    stmt.rest_binding_id = c.env.define(*arr.rest, *stmt.rest_ty, false, std::nullopt);
  }
  out.push_back(TypedStmt(std::move(stmt)));
  for (const Nested& n : nested) destructure_param(c, *n.pattern, n.id, n.ty, span, out);
}

}  // namespace

// The source id must belong to a binding that already exists, since the statement reads it. A
// pattern that is neither record nor array defines nothing and appends nothing.
void destructure_param(Checker& c, const parse::Pattern& pattern, uint64_t source, const Type& ty, Span span,
                       std::vector<TypedStmt>& out) {
  if (const auto* rec = pattern.as<P::Record>()) destructure_record(c, *rec, source, ty, span, out);
  else if (const auto* arr = pattern.as<P::Array>()) destructure_array(c, *arr, source, ty, span, out);
}

}  // namespace kiv::check
