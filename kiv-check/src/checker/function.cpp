/*
 * Checks function literals, both named declarations and lambdas that meet an expected function
 * type. Both entry points lead to check_literal, which opens a BodyFrame, binds type parameters,
 * defines the parameters, resolves the result annotation and then checks or infers the body. That
 * order matters, since annotations may name type parameters and the body sees the parameters. The
 * frame restores the checker's state when it is destroyed, so captures have to be collected before
 * then.
 */
#include "check.hpp"

#include <algorithm>

#include "assign.hpp"
#include "resolve.hpp"
#include "unions.hpp"
#include "params.hpp"

namespace kiv::check {

// Turns a resolver error into a diagnostic that keeps the resolver's own span and hint.
Checked<Type> resolve_annotation(Checker& c, const parse::TypeExpr& ty) {
  auto r = resolve_type_spanned(ty, c.env);
  if (auto* t = std::get_if<Type>(&r)) return *t;
  const ResolveError& e = std::get<ResolveError>(r);
  Diagnostic d = Diagnostic::error(e.message, e.span);
  if (e.hint) d = std::move(d).with_hint(*e.hint);
  return d;
}

namespace {

using E = parse::Expr;

// Compares the written name without resolving it, because `Number` stands for a family of types. A
// missing annotation is passed as null and gives false.
bool is_number_annotation(const parse::TypeExpr* ty) {
  const auto* named = ty ? ty->as<parse::TypeExpr::Named>() : nullptr;
  return named && named->name == "Number";
}

// Everything a function body changes in the checker, put back on every exit.
struct BodyFrame {
  // Sizes are recorded before anything is pushed, so the destructor can cut back to them. The
  // function mark is the scope count before push_scope and so separates the enclosing scopes from
  // those of the body.
  explicit BodyFrame(Checker& c) : c(c) {
    scopes = c.env.scope_count();
    saved_function = c.current_function;
    saved_tail = c.tail_position;
    saved_hint = c.array_result_hint;
    marks = c.function_scope_marks.size();
    frames = c.local_frames.size();
    ids = c.function_ids.size();
    c.function_scope_marks.push_back(scopes);
    c.local_frames.emplace_back();
    c.env.push_scope();
  }
  ~BodyFrame() {
    c.env.truncate_scopes(scopes);
    // Restored in reverse so that the oldest meaning wins. If a name was shadowed twice, its
    // second entry holds the first replacement, and only the first entry holds the outer meaning.
    // A name that meant nothing before is removed.
    for (auto it = shadowed_types.rbegin(); it != shadowed_types.rend(); ++it) {
      if (it->second) c.env.define_type_decl(it->first, it->second->type_params, it->second->ty);
      else c.env.declared_types.erase(it->first);
    }
    c.current_function = std::move(saved_function);
    c.tail_position = saved_tail;
    c.array_result_hint = std::move(saved_hint);
    // Shrinking to a recorded size works however many entries were added; function_ids, for one,
    // grows only for some functions.
    c.function_scope_marks.resize(marks);
    c.local_frames.resize(frames);
    c.function_ids.resize(ids);
  }
  // Reads the innermost frame, which is this function's own once nested functions have removed
  // theirs. Sorting by id makes the capture order independent of how the frame stores its entries.
  std::vector<Capture> captures() const {
    std::vector<Capture> out;
    for (const auto& [id, cap] : c.local_frames.back()) out.push_back(cap);
    std::sort(out.begin(), out.end(), [](const Capture& a, const Capture& b) { return a.id < b.id; });
    return out;
  }
  Checker& c;
  std::size_t scopes, marks, frames, ids;
  // Type parameters defined for the body, with what their names meant before.
  std::vector<std::pair<std::string, std::optional<TypeDeclEntry>>> shadowed_types;
  std::optional<std::string> saved_function;
  std::optional<std::pair<std::string, Type>> saved_hint;
  bool saved_tail;
};

// Makes the function's type parameters resolvable as types while its body is checked. A named
// declaration reuses the ids registered under its name, so T in the body is the same variable as T
// in the registered signature. Otherwise each parameter gets a new id.
void bind_type_params(Checker& c, BodyFrame& frame, const parse::Expr::Lambda& lambda,
                      std::optional<std::string_view> name) {
  if (lambda.type_params.empty()) return;
  std::vector<std::pair<std::string, uint32_t>> ids;
  if (name)
    if (auto it = c.generic_params.find(std::string(*name)); it != c.generic_params.end()) ids = it->second;
  if (ids.empty())
    for (parse::Name p : lambda.type_params) ids.emplace_back(std::string(p), c.next_generic_id++);
  for (auto& [pname, id] : ids) {
    const TypeDeclEntry* old = c.env.lookup_type_decl(pname);
    // The old entry is copied before define_type_decl replaces it, since `old` points into the
    // environment.
    frame.shadowed_types.emplace_back(pname, old ? std::optional<TypeDeclEntry>(*old) : std::nullopt);
    c.env.define_type_decl(pname, {}, Type::type_var(id));
    c.generic_ids.insert(id);
  }
}

// A resolver failure is reported at the function literal.
Checked<Type> annotation_type(Checker& c, const parse::TypeExpr& ty, Span literal) {
  auto r = resolve_param_type(c, ty);
  // Only the message is kept; the resolver's span and hint are dropped.
  if (failed(r)) return Diagnostic::error(std::get<Diagnostic>(r).message, literal);
  return r;
}

Diagnostic required_after_default(std::string_view name, Span span) {
  return Diagnostic::error(fill_message("required parameter '{}' cannot follow a parameter with a default value",
                                        {std::string(name)}),
                           span)
      .with_hint("give this parameter a default too, or move it before the optional parameters");
}

// The type a lambda parameter gets from its annotation or, without one, from the context.
Checked<Type> param_type(Checker& c, const parse::Param& p, const Type* expected, Span literal) {
  // A `Number` parameter keeps the numeric variable offered by the context, so both sides go on
  // sharing one variable.
  if (is_number_annotation(p.ty) && expected && expected->is(TypeKind::TypeVar) &&
      c.number_type_vars.count(expected->var_id()))
    return *expected;
  // A written annotation takes precedence over the context. Any conflict between the two is not
  // looked for here.
  if (p.ty) return annotation_type(c, *p.ty, literal);
  if (expected && !expected->is(TypeKind::TypeVar)) return *expected;
  // An open value is itself a type variable, so the previous test skips it. Other expected
  // variables are not adopted, and the parameter gets a fresh one.
  if (expected && expected->is_any_val()) return *expected;
  return c.env.fresh_type_var();
}

// Parameters together with the statements that unpack those written as patterns. check_literal
// later places these statements in front of the body.
struct ParamList {
  std::vector<TypedParam> params;
  std::vector<TypedStmt> destructuring;
};

// `expected` is absent for a declaration, which takes no type from a context.
std::optional<Diagnostic> check_params(Checker& c, const parse::Expr::Lambda& lambda, const TypeList* expected,
                                       bool is_decl, ParamList& out) {
  out.params.reserve(out.params.size() + lambda.params.size());
  bool previous_default = false;
  for (std::size_t i = 0; i < lambda.params.size(); ++i) {
    const parse::Param& p = lambda.params[static_cast<uint32_t>(i)];
    // Null when there is no context, or when the lambda has more parameters than the context
    // supplies.
    const Type* want = expected && i < expected->size() ? &(*expected)[i] : nullptr;
    auto ty_r = param_type(c, p, want, lambda.span);
    if (failed(ty_r)) return std::get<Diagnostic>(std::move(ty_r));
    Type ty = std::get<Type>(std::move(ty_r));
    const auto* plain = p.pattern->as<parse::Pattern::Binding>();
    // A pattern has no single name, so the parameter gets one from its position: a pattern in
    // second place becomes `__param_1`.
    std::string name = plain ? std::string(plain->name) : "__param_" + std::to_string(i);
    if (!p.default_value && previous_default)
      return required_after_default(name, plain && is_decl ? plain->span : lambda.span);
    TypedParam param{name, ty, 0, std::nullopt};
    if (p.default_value) {
      // The default is checked before its own parameter is defined, so it can use earlier
      // parameters but not itself.
      auto d = check_expr(c, *p.default_value, ty);
      if (failed(d)) return std::get<Diagnostic>(std::move(d));
      param.default_value = Box<TypedExpr>(std::get<TypedExpr>(std::move(d)));
    }
    if (plain) bind_name(c, name, plain->span);
    std::optional<Span> decl = plain ? std::optional<Span>(plain->span) : std::nullopt;
    param.binding_id = c.env.define(name, ty, false, decl);
    if (plain) c.pending_param_spans.emplace_back(plain->span, ty);
    // Needs the binding id from the definition above, because the unpacking statements read from
    // that parameter.
    destructure_param(c, *p.pattern, param.binding_id, ty, lambda.span, out.destructuring);
    out.params.push_back(std::move(param));
    previous_default = p.default_value != nullptr;
  }
  return std::nullopt;
}

// Callbacks of iteration functions receive the 0-based source index as a trailing `Int32`.
void add_index_params(Checker& c, const parse::Expr::Lambda& lambda, const TypeList& expected, ParamList& out) {
  // Adds hidden parameters for index slots the lambda left out. With (T, Int32) expected and one
  // parameter written, i starts at 1 and k at 0, which gives `__idx0`. A lambda that already
  // covers all slots gets none.
  for (std::size_t i = lambda.params.size(), k = 0; i < expected.size(); ++i, ++k) {
    if (!expected[i].is(TypeKind::Int32)) continue;
    std::string name = "__idx" + std::to_string(k);
    uint64_t id = c.env.define(name, Type::int32(), false, std::nullopt);
    out.params.push_back(TypedParam{name, Type::int32(), id, std::nullopt});
  }
}

// Only the trailing index slot is held to `Int32`; an element that happens to be `Int32` is not.
std::optional<Diagnostic> check_index_annotation(const parse::Expr::Lambda& lambda, const TypeList& expected,
                                                 const ParamList& params) {
  // A single expected Int32 is an element and not an index, hence the minimum of two.
  if (lambda.params.empty() || expected.size() < 2 || !expected.back().is(TypeKind::Int32)) return std::nullopt;
  std::size_t pos = expected.size() - 1;
  // The user wrote no parameter for the index slot. With (T, Int32) expected, pos is 1 and a
  // one-parameter lambda ends here.
  if (pos >= lambda.params.size()) return std::nullopt;
  const parse::Param& p = lambda.params[static_cast<uint32_t>(pos)];
  // Unannotated parameters pass. The lookup by pos is valid because check_params adds one entry
  // per written parameter, in order.
  if (!p.ty || params.params[pos].ty.is(TypeKind::Int32)) return std::nullopt;
  const auto* plain = p.pattern->as<parse::Pattern::Binding>();
  return Diagnostic::error("the index parameter of an iterator callback must be Int32",
                           plain ? plain->span : lambda.span)
      .with_hint(
          "the optional trailing parameter of for/map/filter/reduce/while (and find/some/every/…) is the 0-based "
          "source index; annotate it `Int32` or leave it unannotated");
}

// Follows nested blocks to the expression that gives their value. The walk is bounded, so for
// extremely deep nesting the result can still be a Block.
const parse::Expr& block_result(const parse::Expr& e) {
  const parse::Expr* cur = &e;
  for (unsigned depth = 0; depth < kMaxCheckDepth; ++depth) {
    const auto* b = cur->as<E::Block>();
    if (!b) break;
    cur = b->result;
  }
  return *cur;
}

// Looks through blocks, so a block that ends in the allocation counts too.
bool is_array_allocate_call(const parse::Expr& e) {
  const auto* call = block_result(e).as<E::Call>();
  if (!call) return false;
  const auto* id = call->callee->as<E::Ident>();
  return id && id->name == "kiv_array_allocate";
}

// Recognizes a body that allocates an array into a `val` and returns it by name: `val out =
// kiv_array_allocate(n)` followed by a final `out` gives "out".
std::optional<std::string> array_alloc_result_name(const parse::Expr& body) {
  const auto* block = body.as<E::Block>();
  if (!block) return std::nullopt;
  const auto* result = block->result->as<E::Ident>();
  if (!result) return std::nullopt;
  for (const parse::Stmt& s : block->stmts) {
    const auto* val = s.as<parse::Stmt::Val>();
    if (!val) continue;
    const auto* target = val->pattern->as<parse::Pattern::Binding>();
    if (!target || target->name != result->name) continue;
    // The first `val` with the returned name decides. An annotation already fixes its type, and
    // the last test refuses an allocation wrapped in a block, which is_array_allocate_call alone
    // would accept.
    if (val->ty || !is_array_allocate_call(*val->value) || !val->value->is<E::Call>()) return std::nullopt;
    return std::string(result->name);
  }
  return std::nullopt;
}

bool is_call_like(const parse::Expr& e) { return e.is<E::Call>() || e.is<E::Member>(); }

// Declared result types a body is checked against rather than inferred and tested.
bool checks_body(const Type& d, const parse::Expr& body, bool& unchecked) {
  // A second answer beside the return value: when true, check_literal must still compare the
  // finished body type with the declared one.
  unchecked = false;
  switch (d.kind()) {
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
    default: break;
  }
  if (contains_string_literal(d)) return true;
  const parse::Expr& last = block_result(body);
  // An array literal needs the declared tuple to be typed slot by slot, whether it is the body
  // itself or the value of a block.
  if (d.is(TypeKind::Tuple)) return body.is<E::Array>() || (body.is<E::Block>() && last.is<E::Array>());
  // A call can use the declared map type as its expected type, so it is checked even as the last
  // expression of a block.
  if (d.is(TypeKind::Map)) return is_call_like(body) || (body.is<E::Block>() && is_call_like(last));
  if (d.is(TypeKind::Array) && is_array_allocate_call(body)) {
    unchecked = true;
    return true;
  }
  unchecked = true;
  return false;
}

// How the result was annotated. `Number` sets only the flag and leaves `declared` empty, because
// it names no single type; with neither set, the result comes from the body or the context.
struct ResultPlan {
  std::optional<Type> declared;
  bool number = false;
};

Checked<ResultPlan> plan_result(Checker& c, const parse::Expr::Lambda& lambda) {
  ResultPlan plan;
  if (is_number_annotation(lambda.return_type)) plan.number = true;
  else if (lambda.return_type) {
    auto r = annotation_type(c, *lambda.return_type, lambda.span);
    if (failed(r)) return std::get<Diagnostic>(std::move(r));
    plan.declared = std::get<Type>(std::move(r));
  }
  return plan;
}

void set_array_hint(Checker& c, const ResultPlan& plan, const parse::Expr& body) {
  // Cleared first so that a hint from an enclosing function does not apply to this body; BodyFrame
  // puts that one back later.
  c.array_result_hint.reset();
  if (!plan.declared || !plan.declared->is(TypeKind::Array) || plan.declared->inner().is_any_val()) return;
  // For a declared Int32[] and a body that returns its allocated `out`, the hint is ("out",
  // Int32).
  if (auto name = array_alloc_result_name(body)) c.array_result_hint = std::make_pair(*name, plan.declared->inner());
}

Diagnostic body_mismatch(const Checker& c, const Type& body, const Type& declared, Span span) {
  std::string msg = fill_message("Function body has type {}, declared return type is {}", {body.str(), declared.str()});
  if (auto detail = mismatch_detail(c, body, declared)) msg += *detail;
  return Diagnostic::error(std::move(msg), span);
}

Diagnostic number_mismatch(const Type& body, Span span) {
  return Diagnostic::error(
             fill_message("Function body has type {}, declared return type is Number (a numeric type)", {body.str()}),
             span)
      .with_hint("a `Number` return requires the body to evaluate to a numeric family");
}

// A variable bound to the `Number` family counts as numeric even before its concrete type is
// known.
bool is_number_typed(const Checker& c, const Type& t) {
  return t.is_numeric() || (t.is(TypeKind::TypeVar) && c.number_type_vars.count(t.var_id()));
}

// Recursive calls in the body see the checked parameter types in place of the registered placeholders.
void refresh_predeclared(Checker& c, std::string_view name, const std::vector<TypedParam>& params,
                         const ResultPlan& plan) {
  // For a sealed, non-empty record result whose fields are all numeric or Boolean, the registered
  // signature is left unchanged.
  if (plan.declared && plan.declared->is(TypeKind::Record) && plan.declared->sealed() &&
      !plan.declared->fields().empty()) {
    bool scalar = true;
    for (const auto& [k, t] : plan.declared->fields()) scalar = scalar && (t.is_numeric() || t.is(TypeKind::Boolean));
    if (scalar) return;
  }
  // An overloaded name's first binding belongs to another declaration.
  if (c.env.has_members(name)) return;
  const Binding* b = c.env.lookup(name);
  // Only a name registered as a function is refreshed; another binding of the same name is not
  // touched.
  if (!b || !c.overload_binding_ids.count(b->id) || !b->ty.is(TypeKind::Function)) return;
  const Type& reg = b->ty;
  TypeList ps = reg.items();
  for (std::size_t i = 0; i < std::min(ps.size(), params.size()); ++i) {
    const Type& r = ps[i];
    bool alias = r.is(TypeKind::Alias);
    // A union qualifies only if it consists of aliases and Null with at least one alias, as in
    // `Tree | Null`. With any other member the registered parameter type stays.
    if (r.is(TypeKind::Union)) {
      bool any_alias = false, only = true;
      for (const Type& m : r.items()) {
        any_alias = any_alias || m.is(TypeKind::Alias);
        only = only && (m.is(TypeKind::Alias) || m.is(TypeKind::Null));
      }
      alias = any_alias && only;
    }
    if (alias) ps[i] = params[i].ty;
  }
  Type ret = plan.declared ? *plan.declared : reg.ret();
  // `reg` refers into the binding being updated, so the new type is put together from copies
  // before the update runs.
  c.env.update_type_by_id(b->id, Type::function(std::move(ps), std::move(ret), reg.type_params(), reg.required()));
}

// What the surroundings know about a literal. The entry points fill in either the name or the
// expected types, not both. The pointers are borrowed and must stay valid for the whole check.
struct Context {
  std::optional<std::string_view> name;  // a named declaration
  const TypeList* expected_params = nullptr;
  const Type* expected_ret = nullptr;  // set for a lambda against an expected Function
};

// An expected result the ruling asks to hold the body to: concrete and not the ignored `Null`.
bool holds_body_to(const Type* expected_ret) {
  return expected_ret && !contains_type_var(*expected_ret) && !expected_ret->is(TypeKind::Null);
}

// Chooses the result type recorded on the lambda: the declared type first, then what context and
// body allow.
Type lambda_ret(const Checker& c, const ResultPlan& plan, const Context& ctx, const Type& body_ty) {
  if (plan.declared) {
    const Type& d = *plan.declared;
    // An open declared record gives way to an equal but sealed body type, so the sealed form is
    // not lost.
    if (d.is(TypeKind::Record) && !d.sealed() && body_ty.is(TypeKind::Record) && body_ty.sealed() && body_ty.eq(d))
      return body_ty;
    return d;
  }
  if (plan.number || !ctx.expected_ret || !ctx.expected_ret->is(TypeKind::TypeVar)) return body_ty;
  const Type& want = *ctx.expected_ret;
  // Open values and variables with ids below kFirstGenericParamId are kept as expected. A higher
  // id belongs to a generic parameter, which can take the body's type: with U expected and an
  // Int32 body, the result is Int32.
  if (want.is_any_val() || want.var_id() <= kFirstGenericParamId - 1) return want;
  // A body that is itself an unconstrained variable adds no information, so the expected variable
  // is kept.
  if (body_ty.is(TypeKind::TypeVar) && !c.number_type_vars.count(body_ty.var_id())) return want;
  return body_ty;
}

Checked<TypedExpr> check_literal(Checker& c, const parse::Expr::Lambda& lambda, const Context& ctx) {
  // Created first, so that each early return below also restores the checker.
  BodyFrame frame(c);
  bind_type_params(c, frame, lambda, ctx.name);
  ParamList params;
  if (auto d = check_params(c, lambda, ctx.expected_params, ctx.name.has_value(), params)) return std::move(*d);
  if (ctx.expected_params) {
    add_index_params(c, lambda, *ctx.expected_params, params);
    if (auto d = check_index_annotation(lambda, *ctx.expected_params, params)) return std::move(*d);
  }
  // A lambda belongs to no named function, so the enclosing function's name and tail position must
  // not carry over into its body. BodyFrame restores both.
  c.current_function.reset();
  c.tail_position = false;
  if (ctx.name) {
    c.current_function = std::string(*ctx.name);
    c.tail_position = true;
    if (const Binding* b = c.env.lookup(*ctx.name); b && c.overload_binding_ids.count(b->id))
      c.function_ids.push_back(b->id);
  }
  auto plan_r = plan_result(c, lambda);
  if (failed(plan_r)) return std::get<Diagnostic>(std::move(plan_r));
  ResultPlan plan = std::get<ResultPlan>(std::move(plan_r));
  set_array_hint(c, plan, *lambda.body);
  if (ctx.name) refresh_predeclared(c, *ctx.name, params.params, plan);
  // Matters only with a declared result, in which case checks_body sets it.
  bool unchecked = true;
  bool checked = plan.declared && checks_body(*plan.declared, *lambda.body, unchecked);
  // A declared type that qualifies is checked against, then a concrete expected result if nothing
  // is declared; in the remaining cases the body is inferred.
  Checked<TypedExpr> body = checked ? check_expr(c, *lambda.body, *plan.declared)
                            : !plan.declared && holds_body_to(ctx.expected_ret)
                                ? check_expr(c, *lambda.body, *ctx.expected_ret)
                                : infer_expr(c, *lambda.body);
  if (failed(body)) return body;
  TypedExpr typed_body = std::get<TypedExpr>(std::move(body));
  Type body_ty = typed_body.ty();
  if (!params.destructuring.empty())
    typed_body = TypedExpr(
        TypedExpr::Block{std::move(params.destructuring), body_ty, Box<TypedExpr>(std::move(typed_body)), lambda.span});
  // Taken after defaults and body have been checked, when the frame's captures are complete, and
  // before the frame is destroyed.
  std::vector<Capture> captures = frame.captures();
  if (plan.number && !is_number_typed(c, body_ty)) return number_mismatch(body_ty, lambda.span);
  // A declared `Null` result accepts a body of any type, so no comparison is made for it.
  if (plan.declared && unchecked && !plan.declared->is(TypeKind::Null)) {
    unsigned depth = 0;
    if (!is_assignable(body_ty, *plan.declared, &c.env, c.stdlib_mode, depth))
      return body_mismatch(c, body_ty, *plan.declared, lambda.span);
  }
  Type ret = lambda_ret(c, plan, ctx, body_ty);
  // Drawn only after all checks have passed, so a literal that fails uses up no id.
  uint32_t generic_id = c.next_function_id++;
  return TypedExpr(TypedExpr::Lambda{std::move(params.params), std::move(captures), std::nullopt, std::move(ret),
                                     Box<TypedExpr>(std::move(typed_body)), lambda.span, generic_id});
}

}  // namespace

// Passes no expected types, so parameters depend on their annotations and the result on its
// annotation or the body.
Checked<TypedExpr> check_function_decl(Checker& c, const parse::Expr::Lambda& lambda,
                                       std::optional<std::string_view> name) {
  return check_literal(c, lambda, Context{name, nullptr, nullptr});
}

// The addresses of `params` and `ret` are used only during this call, while the caller's objects
// are alive.
Checked<TypedExpr> check_lambda(Checker& c, const parse::Expr::Lambda& lambda, const TypeList& params,
                                const Type& ret) {
  return check_literal(c, lambda, Context{std::nullopt, &params, &ret});
}

}  // namespace kiv::check
