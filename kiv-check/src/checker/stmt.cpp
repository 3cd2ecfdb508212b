/*
 * Checks one statement at a time: check_stmt picks a handler by the statement's syntax kind, and
 * the handler gives back a typed statement or the diagnostic that stopped it. The `val` and `var`
 * handlers resolve the annotation first, then check the value against it or infer the value's
 * type, and bind the name last. Shared state lives in the Checker: its env holds the bindings, and
 * predeclared_functions holds the ids of functions registered ahead of their declarations. A `val`
 * that matches such an id takes it over, so the id given out earlier stays valid.
 */
#include <algorithm>

#include "assign.hpp"
#include "check.hpp"
#include "unions.hpp"

namespace kiv::check {

namespace {

const char* kEmptyArray =
    "cannot infer the element type of an empty array literal; add a type annotation, e.g. `val xs: Int32[] = []`";
const char* kEmptyObject =
    "cannot infer the value type of an empty map/object literal; add a type annotation, e.g. `val m: { String: "
    "Int32 } = {}`";

// Looks only at the outermost literal: `[]` is reported, while `[[]]` has one element and gives
// nullopt here.
std::optional<Diagnostic> empty_literal_error(const parse::Expr& value) {
  if (const auto* a = value.as<parse::Expr::Array>(); a && a->elements.empty())
    return Diagnostic::error(kEmptyArray, value.span());
  if (const auto* o = value.as<parse::Expr::Object>(); o && o->fields.empty())
    return Diagnostic::error(kEmptyObject, value.span());
  return std::nullopt;
}

// For values with no expected type. The empty-literal test comes first so that the user is told to
// add an annotation.
Checked<TypedExpr> infer_value(Checker& c, const parse::Expr& value) {
  if (auto d = empty_literal_error(value)) return *d;
  return infer_expr(c, value);
}

// Goes by the callee's plain identifier alone; a callee that is any other kind of expression
// doesn't match.
bool is_array_allocate_call(const parse::Expr& value) {
  const auto* call = value.as<parse::Expr::Call>();
  const auto* id = call ? call->callee->as<parse::Expr::Ident>() : nullptr;
  return id && id->name == "kiv_array_allocate";
}

// Return types are not compared. `b` must already be known to be a function, since only `a` is
// tested for it.
bool same_params(Checker& c, const Type& a, const Type& b) {
  if (!a.is(TypeKind::Function) || a.items().size() != b.items().size()) return false;
  for (std::size_t i = 0; i < a.items().size(); ++i) {
    const Type& x = a.items()[i];
    const Type& y = b.items()[i];
    // A type variable matches any type in its position, so a predeclared (TypeVar, Int32) pairs
    // with a checked (String, Int32).
    if (x.is(TypeKind::TypeVar) || y.is(TypeKind::TypeVar)) continue;
    unsigned d1 = 0, d2 = 0;
    // Assignability has to hold both ways. With one direction only, a parameter of a wider type
    // would pass for the same one and the wrong overload could be adopted.
    if (!is_assignable(x, y, &c.env, c.stdlib_mode, d1) || !is_assignable(y, x, &c.env, c.stdlib_mode, d2))
      return false;
  }
  return true;
}

}  // namespace

// Binds a `val` name, adopting the declaration that pre-registration made for it.
uint64_t bind_val_name(Checker& c, std::string_view name, Span span, const Type& ty) {
  // With overloads, the name alone doesn't tell which declaration this is, so the parameter types
  // choose among the members. If none fits, control falls through to the single-binding case
  // below.
  if (c.env.has_members(name) && ty.is(TypeKind::Function)) {
    // binding_members returns a copy, so changing the env inside the loop doesn't disturb the
    // iteration.
    for (auto& [member_ty, id] : c.env.binding_members(name)) {
      if (!c.predeclared_functions.count(id) || !same_params(c, member_ty, ty)) continue;
      c.env.update_type_by_id(id, ty);
      // An id can be adopted once. After the erase, a second declaration with the same parameters
      // no longer matches this member.
      c.predeclared_functions.erase(id);
      return id;
    }
  }
  auto found = c.env.lookup_with_depth(name);
  // Here the binding must be in the innermost scope: with 3 scopes open, the index has to be 2. A
  // predeclared function further out is shadowed by a new binding instead.
  if (found && found->first + 1 == c.env.scope_count() && c.predeclared_functions.count(found->second->id)) {
    const Binding* b = found->second;
    // Types taken from the predeclared signature may still hold its return variable, so that
    // variable is tied to the real return type. This must precede update_type_by_id, which
    // overwrites the signature the variable is read from. A variable that is already bound keeps
    // its binding.
    if (b->ty.is(TypeKind::Function) && ty.is(TypeKind::Function) && b->ty.ret().is(TypeKind::TypeVar) &&
        b->ty.ret().var_id() < kFirstBuiltinVarId && !c.type_var_bindings.count(b->ty.ret().var_id()))
      c.type_var_bindings.emplace(b->ty.ret().var_id(), ty.ret());
    uint64_t id = b->id;
    c.env.update_type_by_id(id, ty);
    c.predeclared_functions.erase(id);
    return id;
  }
  bind_name(c, name, span);
  return c.env.define(name, ty, false, span);
}

namespace {

Checked<TypedStmt> check_val(Checker& c, const parse::Stmt::Val& s) {
  std::optional<Type> annotation;
  if (s.ty) {
    auto r = resolve_annotation(c, *s.ty);
    if (failed(r)) return std::get<Diagnostic>(std::move(r));
    annotation = std::get<Type>(r);
  }
  const auto* target = s.pattern->as<parse::Pattern::Binding>();
  std::optional<Type> expected = annotation;
  // The hint applies only to the name it was recorded for and only without an annotation: a hint
  // for `xs` leaves `val ys = ...` to plain inference.
  if (!expected && target && is_array_allocate_call(*s.value) && c.array_result_hint &&
      c.array_result_hint->first == target->name)
    expected = Type::array(c.array_result_hint->second);
  const auto* lambda = s.value->as<parse::Expr::Lambda>();
  // A placeholder, because the variable needs some value to start from; exactly one of the three
  // branches below replaces it.
  Checked<TypedExpr> value = TypedExpr(TypedExpr::NullLit{s.span});
  // An unannotated lambda bound to a plain name is checked as a function declaration. With an
  // annotation it goes through check_expr like other values.
  if (target && lambda && !annotation) value = check_function_decl(c, *lambda, target->name);
  else if (expected) value = check_expr(c, *s.value, *expected);
  else value = infer_value(c, *s.value);
  if (failed(value)) return std::get<Diagnostic>(std::move(value));
  TypedExpr& typed = std::get<TypedExpr>(value);
  // The annotation wins over the value's own type: `val x: Int32 | Null = 1` binds the union. A
  // type that came from the array hint is not an annotation, so there the value's own type is
  // used.
  Type ty = annotation ? *annotation : typed.ty();
  // Record and array patterns take ownership of the typed value, so nothing after these returns
  // may rely on it in those cases.
  if (const auto* r = s.pattern->as<parse::Pattern::Record>())
    return check_record_destructure(c, *r, std::move(typed), ty, s.span);
  if (const auto* a = s.pattern->as<parse::Pattern::Array>())
    return check_array_destructure(c, *a, std::move(typed), ty, s.span);
  if (!target) {
    uint64_t id = check_destructure(c, *s.pattern, ty);
    return TypedStmt(TypedStmt::Val{std::nullopt, std::move(typed), ty, id, s.span});
  }
  std::string name(target->name);
  // Points into `typed`, so each use has to come before `typed` is moved into the result.
  auto* typed_lambda = typed.as<TypedExpr::Lambda>();
  if (typed_lambda && !typed_lambda->name) typed_lambda->name = name;
  bind_name(c, name, target->span);
  c.pending_binding_spans.emplace_back(target->span, ty);
  uint64_t id = check_destructure(c, *s.pattern, ty);
  // Must follow check_destructure, which supplies the id that goes into the link name. An
  // overloaded function can't go by its source name alone, as its siblings share it.
  if (typed_lambda && c.env.has_members(name) && ty.is(TypeKind::Function))
    typed_lambda->name = overload_link_name(name, ty.items(), id);
  return TypedStmt(TypedStmt::Val{name, std::move(typed), ty, id, s.span});
}

Checked<TypedStmt> check_var(Checker& c, const parse::Stmt::Var& s) {
  std::optional<Type> annotation;
  if (s.ty) {
    auto r = resolve_annotation(c, *s.ty);
    if (failed(r)) return std::get<Diagnostic>(std::move(r));
    annotation = std::get<Type>(r);
  }
  auto value = annotation ? check_expr(c, *s.value, *annotation) : infer_value(c, *s.value);
  if (failed(value)) return std::get<Diagnostic>(std::move(value));
  Type ty = annotation ? *annotation : std::get<TypedExpr>(value).ty();
  // Tested on the binding's final type and before the name is defined, so a rejected `var` leaves
  // no binding behind.
  if (contains_stream(ty))
    return Diagnostic::error(
        "a Stream cannot be stored in a `var` — bind it with `val` (a Stream is an affine resource, used at most "
        "once; `var` reassignment would alias it)",
        s.span);
  bind_name(c, s.name, s.name_span);
  uint64_t id = c.env.define(s.name, ty, true, s.name_span);
  c.pending_binding_spans.emplace_back(s.name_span, ty);
  // An empty mark list means that no function scope is open; a `var` inside a function is not
  // recorded here.
  if (c.function_scope_marks.empty()) c.top_level_vars.emplace(id, std::string(s.name));
  return TypedStmt(TypedStmt::Var{std::string(s.name), std::get<TypedExpr>(std::move(value)), ty, id, s.span});
}

// Count and order both matter: [A, B] equals neither [B, A] nor [A].
bool same_param_names(const TypeParamNames& kept, const parse::List<parse::Name>& written) {
  return std::equal(kept.begin(), kept.end(), written.begin(), written.end());
}

// The entry registered for the declaration keeps its parameters and takes the
// resolved body, so a declaration costs no second copy of its parameter names.
void set_type_decl_body(Checker& c, const parse::Stmt::TypeDecl& s, Type body, std::size_t position) {
  TypeDeclEntry* entry = c.env.declared_types.find(s.name, position);
  if (entry && same_param_names(entry->type_params, s.type_params)) {
    entry->ty = std::move(body);
    return;
  }
  // Reached when there is no entry or its parameter names differ. The body must go with the names
  // as written here, so a new list is built.
  c.env.define_type_decl(s.name, std::vector<std::string>(s.type_params.begin(), s.type_params.end()), std::move(body));
}

Checked<TypedStmt> check_type_decl(Checker& c, const parse::Stmt::TypeDecl& s) {
  if (auto error = declare_type(c, s)) return std::move(*error);
  // A type declaration computes nothing, so a null literal with a zero span stands in for it among
  // the typed statements.
  return TypedStmt(TypedStmt::Expr{TypedExpr(TypedExpr::NullLit{Span{0, 0, 0}})});
}

Checked<TypedStmt> check_expr_stmt(Checker& c, const parse::Stmt::ExprStmt& s) {
  auto typed = infer_expr(c, *s.expr);
  if (failed(typed)) return std::get<Diagnostic>(std::move(typed));
  // The warning is added to the list rather than returned, so the statement still counts as
  // checked.
  if (contains_stream(std::get<TypedExpr>(typed).ty()))
    c.diagnostics.push_back(
        Diagnostic::warning("this Stream value is unused — its pipeline is never driven (add a terminal like "
                            "`.drain()`, `.for(...)`, `.collect()`, `.readText()`, or `.close()`)",
                            s.expr->span())
            .with_note(s.expr->span(), "a dropped Stream is closed by its finalizer, but no data is ever read"));
  return TypedStmt(TypedStmt::Expr{std::get<TypedExpr>(std::move(typed))});
}

}  // namespace

std::optional<Diagnostic> declare_type(Checker& c, const parse::Stmt::TypeDecl& s, std::size_t position) {
  auto r = resolve_type_decl(c, s.type_params, *s.ty);
  // On failure the table entry is not given a new body.
  if (failed(r)) return std::get<Diagnostic>(std::move(r));
  set_type_decl_body(c, s, std::get<Type>(std::move(r)), position);
  return std::nullopt;
}

Checked<TypedStmt> check_stmt(Checker& c, const parse::Stmt& stmt) {
  using S = parse::Stmt;
  if (const auto* s = stmt.as<S::Val>()) return check_val(c, *s);
  if (const auto* s = stmt.as<S::Var>()) return check_var(c, *s);
  if (const auto* s = stmt.as<S::TypeDecl>()) return check_type_decl(c, *s);
  if (const auto* s = stmt.as<S::Import>()) return check_import(c, *s);
  if (const auto* s = stmt.as<S::ForeignImport>()) return check_foreign(c, *s);
  if (const auto* s = stmt.as<S::Replace>()) return check_replace(c, *s);
  // The remaining kind is assumed without a null test. A new statement kind needs its own line
  // above, or this would dereference null.
  return check_expr_stmt(c, *stmt.as<S::ExprStmt>());
}

}  // namespace kiv::check
