/*
 * Types a call, from its callee to its result. The syntax is flattened into a `CallSite`, the
 * callee is typed, with an overload picked by trial typing where the name has several, and the
 * arguments are then checked against the function type. Type variables are seeded from the
 * expected result, completed by the arguments and substituted into the return type. Rules tied to
 * the callee's name come last, since they may replace that type. The tail flag and the expected
 * type are checker state, so they are taken and cleared before anything nested is typed.
 */
#include "call_site.hpp"

#include "assign.hpp"
#include "capture.hpp"
#include "infer.hpp"
#include "overload.hpp"
#include "unions.hpp"

namespace kiv::check {

namespace {

std::string plural(std::size_t n) { return n == 1 ? "" : "s"; }

// True for a function with at least one parameter where all parameters and the result are any. One
// without parameters is left out, so it takes the ordinary path and its argument count is checked.
bool is_dynamic_function(const Type& t) {
  if (!t.is(TypeKind::Function) || t.items().empty() || !t.ret().is_any_val()) return false;
  for (const Type& p : t.items())
    if (!p.is_any_val()) return false;
  return true;
}

// Needs `got` to be above the parameter count, or the unsigned subtraction wraps. Three arguments
// for two parameters give a surplus of 1 and the hint "remove the 1 extra argument — this function
// takes 2".
Diagnostic too_many_arguments(const Type& fn, std::size_t got, Span span) {
  std::size_t params = fn.items().size();
  std::size_t surplus = got - params;
  std::string tail = params == 0 ? " — this function takes no arguments"
                                 : fill_message(" — this function takes {}", {std::to_string(params)});
  return Diagnostic::error(
             fill_message("Too many arguments: expected {}, got {}", {std::to_string(params), std::to_string(got)}),
             span)
      .with_hint(fill_message("remove the {} extra argument{}{}", {std::to_string(surplus), plural(surplus), tail}));
}

Checked<std::vector<TypedExpr>> infer_all(Checker& c, const std::vector<const parse::Expr*>& args) {
  std::vector<TypedExpr> out;
  out.reserve(args.size());
  for (const parse::Expr* a : args) {
    auto typed = infer_expr(c, *a);
    if (failed(typed)) return std::get<Diagnostic>(std::move(typed));
    out.push_back(std::get<TypedExpr>(std::move(typed)));
  }
  return out;
}

// Types each argument on trial and rolls the checker back afterwards.
ArgTypes trial_arg_types(Checker& c, const std::vector<const parse::Expr*>& args) {
  Checkpoint cp(c);
  ArgTypes out;
  for (const parse::Expr* a : args) {
    // A lambda gets an empty entry, as does an argument that fails to type, so `out[i]` still
    // belongs to `args[i]`. Neither is reported here; the arguments are typed again once an
    // overload is chosen.
    if (a->is<parse::Expr::Lambda>()) {
      out.emplace_back();
      continue;
    }
    auto typed = infer_expr(c, *a);
    out.push_back(failed(typed) ? std::nullopt : std::optional<Type>(std::get<TypedExpr>(typed).ty()));
  }
  cp.restore(c);
  return out;
}

std::string arg_list_text(const ArgTypes& args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    out += argument_text(args[i]);
  }
  return out;
}

std::string bullets(const std::vector<Candidate>& cands) {
  std::string out;
  for (std::size_t i = 0; i < cands.size(); ++i) {
    if (i) out += '\n';
    out += candidate_bullet_line(cands[i]);
  }
  return out;
}

// Narrows the candidates in up to three rounds: those that accept the arguments, then the most
// specific, then the cheapest. A later round runs only if the earlier ones left no single winner,
// and none left after the first is an error.
Checked<TypedExpr> resolve_overload(Checker& c, const CallSite& site) {
  std::string name(*site.callee_name);
  std::vector<Candidate> cands;
  for (auto& [ty, id] : c.env.binding_members(name)) cands.push_back(Candidate{id, ty});
  ArgTypes args = trial_arg_types(c, site.args);
  CallFacts facts{site.args.size(), site.trailing_comma, &c.env, c.stdlib_mode};
  std::vector<Candidate> applicable;
  for (const Candidate& k : cands)
    if (candidate_accepts(facts, args, k)) applicable.push_back(k);
  std::string call_text = fill_message("`{}({})`", {name, arg_list_text(args)});
  if (applicable.empty())
    return Diagnostic::error("no matching overload for " + call_text, site.callee_span)
        .with_hint("the candidate overloads are:\n" + bullets(cands));
  std::optional<Candidate> chosen;
  if (applicable.size() == 1) chosen = applicable.front();
  if (!chosen) {
    std::vector<Candidate> specific;
    for (const Candidate& k : applicable)
      if (is_most_specific(applicable, site.args.size(), &c.env, c.stdlib_mode, k)) specific.push_back(k);
    if (specific.size() == 1) chosen = specific.front();
  }
  if (!chosen) {
    // This round starts again from all applicable candidates, not from `specific`, and also weighs
    // the argument types.
    std::vector<Candidate> cheapest;
    for (const Candidate& k : applicable)
      if (dominates_by_cost(applicable, args, k)) cheapest.push_back(k);
    if (cheapest.size() == 1) chosen = cheapest.front();
  }
  if (!chosen)
    return Diagnostic::error("ambiguous call to " + call_text + " — more than one overload matches equally well",
                             site.callee_span)
        .with_hint("the matching overloads are:\n" + bullets(applicable) +
                   "\nthese cannot be ranked by specificity (§14.6)");
  // The winner becomes a plain identifier with its own type and id, so the rest of the call is
  // handled as for a function without overloads.
  return TypedExpr(TypedExpr::Ident{chosen->ty, chosen->id, site.callee_span});
}

// Overloads are looked up before the callee expression is considered. A site without `callee_expr`
// must carry a name, because the last line dereferences it.
Checked<TypedExpr> type_callee(Checker& c, const CallSite& site) {
  if (site.callee_name && c.env.has_members(*site.callee_name)) return resolve_overload(c, site);
  if (site.callee_expr) return infer_expr(c, *site.callee_expr);
  return infer_identifier(c, *site.callee_name, site.callee_span);
}

// Binding from the expected result comes first, so `val xs: String[] = make()` fixes T early.
void seed_from_expected(const Checker& c, const Type& fn, const std::optional<Type>& expected, TypeVarBindings& b) {
  // A union return type is skipped, as is an expected type that is itself a variable; then the
  // arguments alone decide.
  if (!expected || expected->is(TypeKind::TypeVar) || fn.ret().is(TypeKind::Union)) return;
  // Bindings are gathered apart from `b`, so unsuitable ones can be dropped first.
  TypeVarBindings scratch;
  infer_type_args(fn.ret(), expand_aliases(c, *expected), scratch);
  for (auto& [id, t] : scratch) {
    // A type with open variables or with never in it would fix the variable too early, so it is
    // dropped; any is let through.
    if ((contains_type_var(t) && !t.is_any_val()) || id == kAnyValId || contains_never(t)) continue;
    // Number variables are left to the arguments, and a binding that already exists is kept.
    if (c.number_type_vars.count(id) || b.count(id)) continue;
    b.emplace(id, t);
  }
}

// ---- results that depend on the callee's name ----

bool is_keys_placeholder(const Type& el) {
  if (el.is(TypeKind::Never)) return true;
  if (!el.is(TypeKind::TypeVar)) return false;
  uint32_t id = el.var_id();
  // 9170 is the key variable in the signature of `kiv_keys` in builtins.cpp. Finding it here means
  // that no argument bound it.
  return id == kAnyValId || id == 4294967294u || id == 9170u;
}

// Findings are added to the checker's diagnostics, not returned, so one argument can yield several
// and the call still gets a type.
void check_async_thunks(Checker& c, const std::vector<TypedExpr>& args, Span span) {
  for (const TypedExpr& arg : args) {
    if (auto name = find_mutable_capture(arg, c.top_level_vars))
      c.diagnostics.push_back(
          Diagnostic::error(fill_message("async thunk captures mutable variable '{}' — sharing mutable state across "
                                         "threads is not allowed",
                                         {*name}),
                            span)
              .with_hint("capture an immutable copy: `val snap = {}; async(() => snap)`"));
    if (auto found = find_non_transferable_capture(arg))
      c.diagnostics.push_back(
          Diagnostic::error(fill_message("async thunk captures non-transferable value '{}' of type '{}' — a {} shares "
                                         "the archive cursor and cannot cross a thread boundary",
                                         {found->first, found->second.str(), found->second.str()}),
                            span)
              .with_hint("drain the body on the calling thread before launching the async thunk"));
    Type ty = arg.ty();
    if (ty.is(TypeKind::Function) && is_return_non_transferable(ty.ret()))
      c.diagnostics.push_back(
          Diagnostic::error(fill_message("async thunk returns non-transferable type '{}' — async results must be "
                                         "JSON-compatible values",
                                         {ty.ret().str()}),
                            span)
              .with_hint("return a JSON-serializable value (String, Boolean, Null, numeric, array, or object)"));
  }
}

void apply_name_rules(Checker& c, const CallSite& site, const std::vector<TypedExpr>& args, Type& ty) {
  if (!site.callee_name) return;
  // Only an undetermined element type is replaced: the keys of a map with Int32 keys stay Int32[].
  if (*site.callee_name == "kiv_keys" && ty.is(TypeKind::Array) && is_keys_placeholder(ty.inner()))
    ty = Type::array(Type::string());
  // The name `async` alone is not enough, as another function may bear it; the result must be a
  // promise too. `kiv_async` needs no such test.
  if ((*site.callee_name == "async" && ty.is(TypeKind::Promise)) || *site.callee_name == "kiv_async")
    check_async_thunks(c, args, site.span);
}

}  // namespace

// The call as a whole, once the callee is known (steps of one call in order).
Checked<TypedExpr> check_call_site(Checker& c, const CallSite& site) {
  // If `check_from_json` returns nothing, the call goes on as an ordinary one. This runs before
  // any checker state is changed.
  if (site.callee_name && *site.callee_name == "fromJson" && site.args.size() == 2 && !site.trailing_comma)
    if (auto r = check_from_json(c, *site.args[0], *site.args[1], site.span)) return std::move(*r);
  // The old flag is kept because `self_call` and the argument check need it after the callee has
  // been typed with the flag cleared.
  bool saved_tail = c.tail_position;
  TailRestore restore_tail{c, saved_tail};
  c.tail_position = false;
  // Moving from an optional leaves it engaged, so the reset is needed as well. Otherwise a nested
  // call could take this expected type for its own.
  std::optional<Type> expected = std::move(c.call_expected_type);
  c.call_expected_type.reset();
  auto callee = type_callee(c, site);
  if (failed(callee)) return callee;
  TypedExpr& callee_expr = std::get<TypedExpr>(callee);
  Type fn = callee_expr.ty();
  bool self_call = saved_tail && c.current_function && site.callee_name && *c.current_function == *site.callee_name;
  // Moves the callee into the call, so it can run only once; both uses return at once. `fn` was
  // copied out earlier.
  auto build = [&](std::vector<TypedExpr> args, Type ty) {
    return TypedExpr(TypedExpr::Call{std::move(args), std::move(ty), Box<TypedExpr>(std::move(callee_expr)), site.span,
                                     self_call, site.trailing_comma});
  };
  bool dynamic = is_dynamic_function(fn);
  // With no parameter types to check against, the arguments are only inferred, their number is not
  // checked, and the result is a fresh variable.
  if (dynamic || !fn.is(TypeKind::Function)) {
    auto inferred = infer_all(c, site.args);
    c.tail_position = saved_tail;
    if (failed(inferred)) return std::get<Diagnostic>(std::move(inferred));
    auto args = std::get<std::vector<TypedExpr>>(std::move(inferred));
    if (!dynamic && !fn.is(TypeKind::TypeVar))
      return Diagnostic::error(fill_message("Cannot call non-function type {}", {fn.str()}), site.span);
    Type ty = c.env.fresh_type_var();
    if (!dynamic) {
      apply_name_rules(c, site, args, ty);
      apply_stream_rules(c, site, args, ty);
    }
    return build(std::move(args), std::move(ty));
  }
  // Must come before `check_call_arguments`, which indexes the parameters by argument position.
  if (site.args.size() > fn.items().size()) return too_many_arguments(fn, site.args.size(), site.span);
  TypeVarBindings bindings;
  seed_from_expected(c, fn, expected, bindings);
  auto checked = check_call_arguments(c, fn, site, bindings, saved_tail);
  if (failed(checked)) return std::get<Diagnostic>(std::move(checked));
  CheckedArguments& result = std::get<CheckedArguments>(checked);
  Type ret = substitute_type_vars(fn.ret(), bindings);
  if (!self_call) ret = expand_aliases(c, ret);
  // With a trailing comma the result may become a function over the remaining parameters. The name
  // rules run afterwards, so a partial application of `async` is no promise and skips the thunk
  // checks.
  if (auto partial = partial_or_required(fn, result.params, site, ret)) {
    if (failed(*partial)) return std::get<Diagnostic>(std::move(*partial));
    ret = std::get<Type>(std::move(*partial));
  }
  apply_name_rules(c, site, result.args, ret);
  apply_stream_rules(c, site, result.args, ret);
  return build(std::move(result.args), std::move(ret));
}

// Only a bare identifier sets `callee_name`; for `a.f(x)` it stays empty, so overloads, name rules
// and the self-call test do not apply. The site points into `call` and must not outlive it.
Checked<TypedExpr> check_call(Checker& c, const parse::Expr::Call& call) {
  CallSite site;
  site.callee_expr = call.callee;
  site.callee_span = call.callee->span();
  if (const auto* id = call.callee->as<parse::Expr::Ident>()) site.callee_name = id->name;
  site.args.reserve(call.args.size());
  for (const parse::Expr& a : call.args) site.args.push_back(&a);
  site.trailing_comma = call.trailing_comma;
  site.span = call.span;
  return check_call_site(c, site);
}

}  // namespace kiv::check
