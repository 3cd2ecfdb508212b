/*
 * Checks the arguments of a call against a function type and works out its type variables. The
 * passes of `ArgumentStage` share one set of bindings and one slot per argument, and their order
 * matters: plain arguments come first, then literals that wait for the others, then lambdas, then
 * parameters left out. Only after that are the parameter types substituted and the typed arguments
 * tested against them. Two further steps shape the result: one reports missing arguments or builds
 * a partial application, the other adapts the result for streams and records which stream bindings
 * were consumed.
 */
#include "call_site.hpp"

#include <limits>

#include "assign.hpp"
#include "infer.hpp"
#include "unions.hpp"

namespace kiv::check {

bool written_negative(const parse::Expr::IntLit& lit);

namespace {

using E = parse::Expr;

// The any type is itself a type variable by kind, so it has to be excluded: there is nothing to
// bind in it.
bool is_bare_var(const Type& t) { return t.is(TypeKind::TypeVar) && !t.is_any_val(); }

bool is_unsuffixed_int(const parse::Expr& e) {
  const auto* lit = e.as<E::IntLit>();
  return lit && !lit->suffix;
}

bool is_empty_array(const parse::Expr& e) {
  const auto* arr = e.as<E::Array>();
  return arr && arr->elements.size() == 0;
}

bool is_empty_object(const parse::Expr& e) {
  const auto* obj = e.as<E::Object>();
  return obj && obj->fields.size() == 0;
}

// Stage C: such a literal decides its variable only when no other argument does.
bool defers_literal(const parse::Expr& arg, const Type& param) { return is_unsuffixed_int(arg) && is_bare_var(param); }

// Stage D: `[]` for `T[]` takes its element type from the other arguments.
bool defers_empty_array(const parse::Expr& arg, const Type& param) {
  return is_empty_array(arg) && param.is(TypeKind::Array) && is_bare_var(param.inner());
}

// Checks against `ty` and falls back to inference. The rollback comes before the second attempt so
// that the failed one leaves no traces; a real mismatch is still found later by `argument_fits`.
Checked<TypedExpr> trial_check(Checker& c, const parse::Expr& arg, const Type& ty) {
  Checkpoint cp(c);
  auto r = check_expr(c, arg, ty);
  if (!failed(r)) return r;
  cp.restore(c);
  return infer_expr(c, arg);
}

// `p` is the declared type and `p_sub` the same with the bindings so far. Where `p` itself is
// concrete, the argument is checked and an error is final. Where only the bindings made it
// concrete, the check is a trial, since they came from other arguments or the expected result.
Checked<TypedExpr> type_in_first_pass(Checker& c, const parse::Expr& arg, const Type& p, const Type& p_sub) {
  if (arg.is<E::Object>()) {
    if ((p.is(TypeKind::Record) || p.is(TypeKind::Map)) && !contains_type_var(p)) return check_expr(c, arg, p);
    bool shaped =
        p_sub.is(TypeKind::Record) || p_sub.is(TypeKind::Map) || p_sub.is(TypeKind::Union) || p_sub.is(TypeKind::Alias);
    if (shaped && !has_type_vars(p_sub)) return trial_check(c, arg, p_sub);
    return infer_expr(c, arg);
  }
  if (const auto* arr = arg.as<E::Array>()) {
    // Inference types an inner `[1, 2]` as an array, not a tuple, so an array of tuples is checked
    // even while the tuple has open variables.
    bool tuple_elements = p.is(TypeKind::Array) && p.inner().is(TypeKind::Tuple);
    if (tuple_elements || ((p.is(TypeKind::Array) || p.is(TypeKind::Tuple)) && !contains_type_var(p)))
      return check_expr(c, arg, p);
    if (arr->elements.size() == 0 && p_sub.is(TypeKind::Array) && !has_type_vars(p_sub))
      return trial_check(c, arg, p_sub);
    return infer_expr(c, arg);
  }
  if ((arg.is<E::Call>() || arg.is<E::Member>()) && !has_type_vars(p_sub)) return trial_check(c, arg, p_sub);
  return infer_expr(c, arg);
}

// Only the parameter types decide. For `(T, Int32) => U` with T bound to String, the lambda is
// checked and its errors are final although U is open. With an open or never parameter the check
// is a trial that falls back to inference.
Checked<TypedExpr> type_lambda(Checker& c, const parse::Expr& arg, const Type& p_sub) {
  if (!p_sub.is(TypeKind::Function)) return infer_expr(c, arg);
  bool concrete = true;
  for (const Type& t : p_sub.items())
    if (contains_type_var(t) || contains_never(t)) concrete = false;
  if (concrete) return check_expr(c, arg, p_sub);
  return trial_check(c, arg, p_sub);
}

// `slots[i]` is empty until argument `i` is typed. After the first pass only lambdas are missing,
// and after the main pass none are, which `check_call_arguments` relies on when it dereferences
// them. The members are references, so the object must not outlive the call being checked.
struct ArgumentStage {
  Checker& c;
  const TypeList& params;
  const CallSite& site;
  TypeVarBindings& b;
  std::vector<std::optional<TypedExpr>> slots;

  // The argument's position picks the function, not the order of visits: a lambda at index 0 goes
  // through `infer_call_type_args` although later arguments were bound before it.
  void bind(std::size_t i) {
    Type a = slots[i]->ty();
    if (i == 0) infer_call_type_args(c, params[i], a, b);
    else merge_call_type_args(c, params[i], a, b);
  }

  std::optional<Diagnostic> first_pass() {
    for (std::size_t i = 0; i < site.args.size(); ++i) {
      const parse::Expr& arg = *site.args[i];
      if (arg.is<E::Lambda>()) continue;
      // Substitution uses what earlier arguments have bound, so an argument can profit from those
      // to its left.
      auto r = type_in_first_pass(c, arg, params[i], substitute_type_vars(params[i], b));
      if (failed(r)) return std::get<Diagnostic>(std::move(r));
      slots[i] = std::get<TypedExpr>(std::move(r));
      // A deferred argument is typed and stored all the same; only its effect on the bindings
      // waits.
      if (!defers_literal(arg, params[i]) && !defers_empty_array(arg, params[i])) bind(i);
    }
    return std::nullopt;
  }

  void deferred_stages() {
    // With `f(1, 2)` for (T, T), the first literal binds T here and the second finds it bound and
    // is skipped.
    for (std::size_t i = 0; i < site.args.size(); ++i)
      if (defers_literal(*site.args[i], params[i]) && !b.count(params[i].var_id()))
        infer_call_type_args(c, params[i], slots[i]->ty(), b);
    for (std::size_t i = 0; i < site.args.size(); ++i) {
      if (!is_empty_array(*site.args[i])) continue;
      // By now the other arguments may have fixed the element type. If it is still open, the empty
      // array keeps its earlier typing.
      Type p_sub = substitute_type_vars(params[i], b);
      if (!p_sub.is(TypeKind::Array) || contains_type_var(p_sub)) continue;
      Checkpoint cp(c);
      auto r = check_expr(c, *site.args[i], p_sub);
      // A failed check is rolled back without a report, and the slot keeps its first typing.
      if (failed(r)) {
        cp.restore(c);
        continue;
      }
      slots[i] = std::get<TypedExpr>(std::move(r));
      infer_call_type_args(c, params[i], slots[i]->ty(), b);
    }
    // An argument whose type is still open makes the call dynamic in that variable.
    for (std::size_t i = 1; i < site.args.size(); ++i) {
      // Lambdas have no slot yet at this point, hence the test before the dereference.
      if (!is_bare_var(params[i]) || !slots[i] || !slots[i]->ty().is(TypeKind::TypeVar)) continue;
      auto it = b.find(params[i].var_id());
      if (it != b.end() && !contains_type_var(it->second)) it->second = Type::any_val();
    }
  }

  // Lambdas are typed here, when the other arguments have bound what they can: for a source of T
  // and a callback taking T, the source settles T first. A lambda is bound at once, so the next
  // one sees its result type.
  std::optional<Diagnostic> main_pass() {
    for (std::size_t i = 0; i < site.args.size(); ++i) {
      if (!slots[i]) {
        auto r = type_lambda(c, *site.args[i], substitute_type_vars(params[i], b));
        if (failed(r)) return std::get<Diagnostic>(std::move(r));
        slots[i] = std::get<TypedExpr>(std::move(r));
      }
      // Binding here would merge the literal's own type into a variable that another argument has
      // already fixed.
      if (defers_literal(*site.args[i], params[i]) && b.count(params[i].var_id())) continue;
      bind(i);
    }
    return std::nullopt;
  }

  // A variable that appears only as the type of an omitted parameter becomes Null. With a trailing
  // comma those parameters are still to be supplied, so their variables stay open. Number
  // variables are left alone.
  void bind_unsupplied() {
    if (site.trailing_comma) return;
    for (std::size_t j = site.args.size(); j < params.size(); ++j) {
      const Type& p = params[j];
      if (is_bare_var(p) && !c.number_type_vars.count(p.var_id()) && !b.count(p.var_id()))
        b.emplace(p.var_id(), Type::null());
    }
  }
};

// Tests a value against the range of an integer type: 300 fits Int16 but not UInt8. Types that are
// not integers give false.
bool literal_fits(int64_t v, const Type& t) {
  auto in = [v](int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
  switch (t.kind()) {
    case TypeKind::Int8: return in(-128, 127);
    case TypeKind::Int16: return in(-32768, 32767);
    case TypeKind::Int32: return in(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    case TypeKind::Int64: return true;
    case TypeKind::UInt8: return in(0, 255);
    case TypeKind::UInt16: return in(0, 65535);
    case TypeKind::UInt32: return in(0, 4294967295LL);
    case TypeKind::UInt64: return true;  // a negative value reads as its unsigned bits
    default: return false;
  }
}

// Unsuffixed literals take the parameter's type where it fits; a suffix is the writer's choice.
// A literal that does not fit keeps its own type, and the assignability check names it.
void adopt_literal(const Checker& c, const parse::Expr& arg, TypedExpr& typed, const Type& p) {
  if (const auto* src = arg.as<E::IntLit>(); src && !src->suffix) {
    // A literal in the source may have been typed as some other node, so the cast is tested. A
    // parameter that is not an integer type leaves the literal's type unchanged.
    auto* lit = typed.as<TypedExpr::IntLit>();
    if (!lit || !p.is_integer()) return;
    // Negative bits without a written minus are a literal above the signed range: it stays UInt64.
    bool above_signed = !written_negative(*src) && src->value < 0;
    if (!above_signed && literal_fits(lit->value, p)) lit->ty = p;
    return;
  }
  if (const auto* src = arg.as<E::FloatLit>(); src && !src->suffix) {
    auto* lit = typed.as<TypedExpr::FloatLit>();
    if (lit && lit->ty.is(TypeKind::Float64) && p.is(TypeKind::Float32)) lit->ty = p;
    return;
  }
  // A string takes the literal type of the key it equals. Without a match it stays String, and
  // `argument_fits` decides.
  if (auto* lit = typed.as<TypedExpr::StringLit>(); lit && lit->ty.is(TypeKind::String)) {
    if (auto keys = string_literal_keys(c, p))
      for (const std::string& key : *keys)
        if (key == lit->value) lit->ty = Type::string_literal(key);
  }
}

// A union accepts a stream if one of its members does, however deeply nested. A type variable
// counts as accepting, and so does any.
bool accepts_stream(const Type& t) {
  if (t.is(TypeKind::TypeVar) || t.is(TypeKind::Stream)) return true;
  if (!t.is(TypeKind::Union)) return false;
  for (const Type& m : t.items())
    if (accepts_stream(m)) return true;
  return false;
}

// Two cases pass ahead of plain assignability: a type containing a stream where the parameter
// takes streams, and an iterator for an array, such as an iterator of Int32 for Int32[], if the
// elements are assignable. `depth` is set back to zero so that the second query starts afresh.
bool argument_fits(const Checker& c, const Type& a, const Type& p) {
  if (contains_stream(a) && accepts_stream(p)) return true;
  unsigned depth = 0;
  if (a.is(TypeKind::Iterator) && p.is(TypeKind::Array) &&
      is_assignable(a.inner(), p.inner(), &c.env, c.stdlib_mode, depth))
    return true;
  depth = 0;
  return is_assignable(a, p, &c.env, c.stdlib_mode, depth);
}

// `index` counts from zero and is shown from one. Empty literals are recognised by their syntax
// and get advice to add an annotation instead of a comparison of types.
Diagnostic argument_mismatch(const Checker& c, std::size_t index, const Type& got, const Type& want,
                             const parse::Expr& arg) {
  if (is_empty_array(arg))
    return Diagnostic::error(
        "cannot infer the element type of an empty array literal; add a type annotation, e.g. `val xs: Int32[] = []`",
        arg.span());
  if (is_empty_object(arg))
    return Diagnostic::error(
        "cannot infer the value type of an empty map/object literal; add a type annotation, e.g. `val m: { String: "
        "Int32 } = {}`",
        arg.span());
  std::string msg =
      fill_message("Argument {} has type {}, expected {}", {std::to_string(index + 1), got.str(), want.str()});
  if (auto detail = mismatch_detail(c, got, want)) msg += *detail;
  return Diagnostic::error(std::move(msg), arg.span());
}

const char* const kNumberHint =
    "a `Number` parameter accepts any numeric family (Int8…Float64), or a dynamic `Json` value (decoded as Int32, "
    "unchecked — use `Int32.fromJson(v)` for a validated decode)";

// All literals adopt their types first, or a `5` for a UInt8 parameter would be compared with its
// default type. Each later loop covers all arguments, so a Number error in the second argument is
// reported before a plain mismatch in the first.
std::optional<Diagnostic> check_typed_arguments(const Checker& c, const Type& fn, const TypeList& params,
                                                const CallSite& site, std::vector<TypedExpr>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) adopt_literal(c, *site.args[i], args[i], params[i]);
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The declared type is needed here, because in `params` a bound variable has already been
    // replaced and its id is gone.
    const Type& declared = fn.items()[i];
    if (!declared.is(TypeKind::TypeVar) || !c.number_type_vars.count(declared.var_id())) continue;
    Type a = args[i].ty();
    if (!a.is_numeric() && !a.is(TypeKind::TypeVar))
      return Diagnostic::error(fill_message("Argument {} has type {}, expected a numeric type (Number)",
                                            {std::to_string(i + 1), a.str()}),
                               site.args[i]->span())
          .with_hint(kNumberHint);
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    Type a = args[i].ty();
    if (!argument_fits(c, a, params[i])) return argument_mismatch(c, i, a, params[i], *site.args[i]);
  }
  return std::nullopt;
}

std::string plural(std::size_t n) { return n == 1 ? "" : "s"; }

// For three parameters, two of them required, and one argument, this says "expected at least 2,
// got 1" and hints at 2 required and 1 optional argument.
Diagnostic too_few_arguments(const Type& fn, std::size_t got, Span span) {
  std::size_t required = fn.required();
  std::size_t optional = fn.items().size() - required;
  std::string hint =
      optional == 0
          ? fill_message("this function takes {} argument{} — to partially apply, add a trailing comma: f(x,)",
                         {std::to_string(required), plural(required)})
          : fill_message(
                "this function takes {} required and {} optional argument{} — to partially apply, add a "
                "trailing comma: f(x,)",
                {std::to_string(required), std::to_string(optional), plural(optional)});
  return Diagnostic::error(fill_message("Too few arguments: expected at least {}, got {}",
                                        {std::to_string(required), std::to_string(got)}),
                           span)
      .with_hint(std::move(hint));
}

// Names whose result over a stream is a stream again. The list serves both `stream_result` and
// `consumes_streams`, so a new entry changes the result type and marks the argument as consumed.
bool is_iteration_result_name(std::string_view n) {
  static const std::string_view names[] = {"map",      "take",      "drop",      "dedup",      "filter",
                                           "concat",   "flatMap",   "flatten",   "sliding",    "zipWith",
                                           "pairwise", "takeWhile", "dropWhile", "intersperse"};
  for (std::string_view x : names)
    if (x == n) return true;
  return false;
}

// Goes by the module and name an import came from, so a renamed import is still recognised and a
// function of the same name from another module is not.
bool consumes_streams(const ModuleName& origin) {
  static const std::string_view archive[] = {"manifest", "entries", "untar", "files"};
  static const std::string_view stream[] = {"lines",   "drain",    "close",    "chunks",     "collect",
                                            "promise", "linesMax", "readText", "writeStream"};
  static const std::string_view iter[] = {"for", "find", "some", "every", "while", "reduce"};
  auto in = [&](const auto& names) {
    for (std::string_view x : names)
      if (x == origin.name) return true;
    return false;
  };
  if (origin.module == "std/archive") return in(archive);
  if (origin.module == "std/stream") return in(stream);
  if (origin.module == "std/iter") return in(iter) || is_iteration_result_name(origin.name);
  return false;
}

// Accepts a stream, or a union of a stream and the error type. A union of a stream and Null is
// refused, as is a union without a stream.
bool is_stream_or_fallible_stream(const Type& t) {
  if (t.is(TypeKind::Stream)) return true;
  if (!t.is(TypeKind::Union)) return false;
  bool stream = false;
  Type err = error_type();
  for (const Type& m : t.items()) {
    if (m.is(TypeKind::Stream)) stream = true;
    else if (!m.eq(err)) return false;
  }
  return stream;
}

// `ty` is the result as computed for the ordinary signature. For `map` an Int32[] becomes a stream
// of Int32, and a result that is no sequence becomes a stream of any. The consuming names gain the
// error type, and `find` gains Null as well.
Type stream_result(std::string_view name, const Type& ty) {
  if (is_iteration_result_name(name)) {
    bool seq = ty.is(TypeKind::Array) || ty.is(TypeKind::Stream);
    return Type::stream(seq ? ty.inner() : Type::any_val());
  }
  if (name == "for" || name == "while") return make_union({Type::null(), error_type()});
  if (name == "some" || name == "every") return make_union({Type::boolean(), error_type()});
  if (name == "find") return make_union({ty, Type::null(), error_type()});
  if (name == "reduce") return make_union({ty, error_type()});
  return ty;
}

// An array of streams does not count by itself, but a union with such a member does.
bool holds_stream(const Type& declared) {
  if (declared.is(TypeKind::Stream)) return true;
  if (!declared.is(TypeKind::Union)) return false;
  for (const Type& m : declared.items())
    if (contains_stream(m)) return true;
  return false;
}

// Only an argument written as a bare name can be marked, since there is otherwise no binding to
// record. The type recorded as original is preferred to the present one. The set holds binding
// ids, so a different binding with the same name is unaffected.
void mark_consumed_streams(Checker& c, const CallSite& site, const std::vector<TypedExpr>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const auto* id = site.args[i]->as<E::Ident>();
    if (!id || !is_stream_like(args[i].ty())) continue;
    auto found = c.env.lookup_with_depth(id->name);
    if (!found) continue;
    const Binding* b = found->second;
    if (holds_stream(b->original.value_or(b->ty))) c.consumed_streams.insert(b->id);
  }
}

}  // namespace

// The caller must have ruled out surplus arguments, because the passes index `params` by argument
// position. `bindings` may arrive seeded and is completed here for the caller, who substitutes it
// into the return type.
Checked<CheckedArguments> check_call_arguments(Checker& c, const Type& fn, const CallSite& site,
                                               TypeVarBindings& bindings, bool saved_tail) {
  const TypeList& params = fn.items();
  ArgumentStage stage{c, params, site, bindings, std::vector<std::optional<TypedExpr>>(site.args.size())};
  if (auto d = stage.first_pass()) return std::move(*d);
  stage.deferred_stages();
  if (auto d = stage.main_pass()) return std::move(*d);
  c.tail_position = saved_tail;
  stage.bind_unsupplied();
  CheckedArguments out;
  out.params.reserve(params.size());
  // Substitution waits until the bindings are final. The list covers all parameters, so it can be
  // longer than `args`; a partial application needs the rest.
  for (const Type& p : params) out.params.push_back(substitute_type_vars(p, bindings));
  out.args.reserve(stage.slots.size());
  for (auto& slot : stage.slots) out.args.push_back(std::move(*slot));
  if (auto d = check_typed_arguments(c, fn, out.params, site, out.args)) return std::move(*d);
  return out;
}

// An empty result means that `ret` stands as it is, a diagnostic means too few arguments, and a
// type is the function left by a partial application. With three parameters, two required, `f(x,)`
// leaves two parameters, one of them required.
std::optional<Checked<Type>> partial_or_required(const Type& fn, const TypeList& params, const CallSite& site,
                                                 const Type& ret) {
  std::size_t n = site.args.size();
  if (!site.trailing_comma) {
    if (n < fn.required()) return Checked<Type>(too_few_arguments(fn, n, site.span));
    return std::nullopt;
  }
  // With all parameters supplied, the trailing comma changes nothing and the call is complete.
  if (n >= params.size()) return std::nullopt;
  TypeList rest(params.begin() + static_cast<std::ptrdiff_t>(n), params.end());
  // The comparison guards the unsigned subtraction: one required parameter and two arguments give
  // 0 instead of wrapping.
  uint32_t required = fn.required() > n ? static_cast<uint32_t>(fn.required() - n) : 0;
  return Checked<Type>(Type::function(std::move(rest), ret, std::nullopt, required));
}

// A partial application is skipped, as the function has not run and no stream is used up yet. The
// result is replaced only for std/iter functions whose first argument is a stream or a stream that
// may fail.
void apply_stream_rules(Checker& c, const CallSite& site, const std::vector<TypedExpr>& args, Type& ty) {
  if (site.trailing_comma || !site.callee_name) return;
  auto it = c.import_origins.find(*site.callee_name);
  if (it == c.import_origins.end()) return;
  const ModuleName& origin = it->second;
  if (origin.module == "std/iter" && !args.empty() && is_stream_or_fallible_stream(args.front().ty()))
    ty = stream_result(origin.name, ty);
  // Independent of the step above: `drain` from std/stream keeps its result type but still marks
  // its argument.
  if (consumes_streams(origin)) mark_consumed_streams(c, site, args);
}

}  // namespace kiv::check
