#include "kiv/check/assign.hpp"
#include "kiv/check/check.hpp"
#include "kiv/check/infer.hpp"
#include "kiv/check/overload.hpp"
#include "kiv/check/unions.hpp"

namespace kiv::check {

namespace {

struct CallSite {
  std::optional<std::string_view> callee_name;  // set when the callee is a plain identifier
  Span callee_span;
  const parse::Expr* callee_expr = nullptr;     // absent for a method call's name
  std::vector<const parse::Expr*> args;
  bool trailing_comma = false;
  Span span;
};

std::string plural(std::size_t n) { return n == 1 ? "" : "s"; }

bool is_dynamic_function(const Type& t) {
  if (!t.is(TypeKind::Function) || t.items().empty() || !t.ret().is_any_val()) return false;
  for (const Type& p : t.items())
    if (!p.is_any_val()) return false;
  return true;
}

Diagnostic too_many_arguments(const Type& fn, std::size_t got, Span span) {
  std::size_t params = fn.items().size();
  std::size_t surplus = got - params;
  std::string tail = params == 0 ? " — this function takes no arguments"
                                 : fill_message(" — this function takes {}", {std::to_string(params)});
  return Diagnostic::error(fill_message("Too many arguments: expected {}, got {}", {std::to_string(params), std::to_string(got)}), span)
      .with_hint(fill_message("remove the {} extra argument{}{}", {std::to_string(surplus), plural(surplus), tail}));
}

Diagnostic too_few_arguments(const Type& fn, std::size_t got, Span span) {
  std::size_t required = fn.required();
  std::size_t optional = fn.items().size() - required;
  std::string hint =
      optional == 0
          ? fill_message("this function takes {} argument{} — to partially apply, add a trailing comma: f(x,)",
                         {std::to_string(required), plural(required)})
          : fill_message("this function takes {} required and {} optional argument{} — to partially apply, add a "
                         "trailing comma: f(x,)",
                         {std::to_string(required), std::to_string(optional), plural(optional)});
  return Diagnostic::error(fill_message("Too few arguments: expected at least {}, got {}",
                                        {std::to_string(required), std::to_string(got)}), span)
      .with_hint(std::move(hint));
}

Checked<std::vector<TypedExpr>> infer_all(Checker& c, const std::vector<const parse::Expr*>& args) {
  std::vector<TypedExpr> out;
  for (const parse::Expr* a : args) {
    auto typed = infer_expr(c, *a);
    if (failed(typed)) return std::get<Diagnostic>(std::move(typed));
    out.push_back(std::get<TypedExpr>(std::move(typed)));
  }
  return out;
}

// Types each argument on trial and rolls the checker back afterwards.
ArgTypes trial_arg_types(Checker& c, const std::vector<const parse::Expr*>& args) {
  CheckerSnapshot snap = c.snapshot();
  ArgTypes out;
  for (const parse::Expr* a : args) {
    if (a->is<parse::Expr::Lambda>()) {
      out.emplace_back();
      continue;
    }
    auto typed = infer_expr(c, *a);
    out.push_back(failed(typed) ? std::nullopt : std::optional<Type>(std::get<TypedExpr>(typed).ty()));
  }
  c.restore(snap);
  return out;
}

std::string arg_list_text(const ArgTypes& args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) out += (i ? ", " : "") + argument_text(args[i]);
  return out;
}

std::string bullets(const std::vector<Candidate>& cands) {
  std::string out;
  for (std::size_t i = 0; i < cands.size(); ++i) out += (i ? "\n" : "") + candidate_bullet_line(cands[i]);
  return out;
}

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
  return TypedExpr(TypedExpr::Ident{chosen->ty, chosen->id, site.callee_span});
}

Checked<TypedExpr> type_callee(Checker& c, const CallSite& site) {
  if (site.callee_name && c.env.has_members(*site.callee_name)) return resolve_overload(c, site);
  if (site.callee_expr) return infer_expr(c, *site.callee_expr);
  return infer_identifier(c, *site.callee_name, site.callee_span);
}

void seed_from_expected(const Checker& c, const Type& fn, const std::optional<Type>& expected, TypeVarBindings& b) {
  if (!expected || expected->is(TypeKind::TypeVar) || fn.ret().is(TypeKind::Union)) return;
  TypeVarBindings scratch;
  infer_type_args(fn.ret(), *expected, scratch);
  for (auto& [id, t] : scratch) {
    if ((contains_type_var(t) && !t.is_any_val()) || id == kAnyValId || contains_never(t)) continue;
    if (c.number_type_vars.count(id) || b.count(id)) continue;
    b.emplace(id, t);
  }
}

void merge_binding(const Checker& c, const Type& param, const Type& arg, TypeVarBindings& b, bool first) {
  if (first) {
    infer_type_args(param, arg, b);
    return;
  }
  TypeVarBindings scratch;
  infer_type_args(param, arg, scratch);
  for (auto& [id, t] : scratch) {
    auto it = b.find(id);
    unsigned depth = 0;
    if (it == b.end()) b.emplace(id, t);
    else if (!is_assignable(t, it->second, &c.env, c.stdlib_mode, depth)) it->second = t;
  }
}

bool is_bare_var(const Type& t) { return t.is(TypeKind::TypeVar) && !t.is_any_val(); }

Diagnostic argument_mismatch(const Checker& c, std::size_t index, const Type& got, const Type& want,
                             const parse::Expr& arg) {
  std::string msg = fill_message("Argument {} has type {}, expected {}", {std::to_string(index + 1), got.str(), want.str()});
  if (auto detail = mismatch_detail(c, got, want)) msg += *detail;
  return Diagnostic::error(std::move(msg), arg.span());
}

// An argument that does not check against its parameter is typed on its own,
// so the mismatch is reported as an argument mismatch.
// A failed check leaves its scopes closed, so only the recorded lists need cutting back.
Checked<TypedExpr> check_against_param(Checker& c, const parse::Expr& arg, const Type& param) {
  std::size_t spans = c.typed_spans.size(), diags = c.diagnostics.size();
  std::size_t params = c.pending_param_spans.size(), bindings = c.pending_binding_spans.size();
  auto r = check_expr(c, arg, param);
  if (!failed(r)) return r;
  c.typed_spans.resize(spans);
  c.diagnostics.resize(diags);
  c.pending_param_spans.resize(params);
  c.pending_binding_spans.resize(bindings);
  return infer_expr(c, arg);
}

// Non-lambda arguments first, binding type variables as they go; lambdas then
// see parameter types made concrete by the other arguments.
Checked<std::vector<TypedExpr>> check_arguments(Checker& c, const Type& fn, const CallSite& site, TypeVarBindings& b) {
  const TypeList& params = fn.items();
  std::vector<std::optional<TypedExpr>> typed(site.args.size());
  for (std::size_t i = 0; i < site.args.size(); ++i) {
    const parse::Expr& arg = *site.args[i];
    if (arg.is<parse::Expr::Lambda>()) continue;
    Type p = substitute_type_vars(params[i], b);
    bool literal_to_var = arg.is<parse::Expr::IntLit>() && is_bare_var(params[i]);
    auto r = has_type_vars(p) || literal_to_var ? infer_expr(c, arg) : check_against_param(c, arg, p);
    if (failed(r)) return std::get<Diagnostic>(std::move(r));
    if (!literal_to_var || !b.count(params[i].var_id())) merge_binding(c, params[i], std::get<TypedExpr>(r).ty(), b, i == 0);
    typed[i] = std::get<TypedExpr>(std::move(r));
  }
  for (std::size_t i = 0; i < site.args.size(); ++i) {
    const auto* lambda = site.args[i]->as<parse::Expr::Lambda>();
    if (!lambda) continue;
    Type p = substitute_type_vars(params[i], b);
    auto r = p.is(TypeKind::Function) ? check_lambda(c, *lambda, p.items(), p.ret()) : infer_expr(c, *site.args[i]);
    if (failed(r)) return std::get<Diagnostic>(std::move(r));
    merge_binding(c, params[i], std::get<TypedExpr>(r).ty(), b, i == 0);
    typed[i] = std::get<TypedExpr>(std::move(r));
  }
  std::vector<TypedExpr> out;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    Type want = substitute_type_vars(params[i], b);
    Type got = typed[i]->ty();
    unsigned depth = 0;
    if (!has_type_vars(want) && !is_assignable(got, want, &c.env, c.stdlib_mode, depth))
      return argument_mismatch(c, i, got, want, *site.args[i]);
    out.push_back(std::move(*typed[i]));
  }
  return out;
}

struct TailRestore {
  ~TailRestore() { c.tail_position = saved; }
  Checker& c;
  bool saved;
};

Checked<TypedExpr> check_call_site(Checker& c, const CallSite& site) {
  bool saved_tail = c.tail_position;
  TailRestore restore_tail{c, saved_tail};
  c.tail_position = false;
  std::optional<Type> expected = std::move(c.call_expected_type);
  c.call_expected_type.reset();
  auto callee = type_callee(c, site);
  if (failed(callee)) return callee;
  TypedExpr& callee_expr = std::get<TypedExpr>(callee);
  Type fn = callee_expr.ty();
  bool self_call = saved_tail && c.current_function && site.callee_name && *c.current_function == *site.callee_name;
  auto build = [&](std::vector<TypedExpr> args, Type ty) {
    return TypedExpr(TypedExpr::Call{std::move(args), std::move(ty), Box<TypedExpr>(std::move(callee_expr)),
                                     site.span, self_call, site.trailing_comma});
  };
  bool open = fn.is(TypeKind::TypeVar) || is_dynamic_function(fn);
  if (open || !fn.is(TypeKind::Function)) {
    auto args = infer_all(c, site.args);
    c.tail_position = saved_tail;
    if (failed(args)) return std::get<Diagnostic>(std::move(args));
    if (!open) return Diagnostic::error(fill_message("Cannot call non-function type {}", {fn.str()}), site.span);
    return build(std::get<std::vector<TypedExpr>>(std::move(args)), c.env.fresh_type_var());
  }
  if (site.args.size() > fn.items().size()) return too_many_arguments(fn, site.args.size(), site.span);
  TypeVarBindings bindings;
  seed_from_expected(c, fn, expected, bindings);
  auto args = check_arguments(c, fn, site, bindings);
  c.tail_position = saved_tail;
  if (failed(args)) return std::get<Diagnostic>(std::move(args));
  Type ret = substitute_type_vars(fn.ret(), bindings);
  std::size_t n = site.args.size();
  if (!site.trailing_comma) {
    if (n < fn.required()) return too_few_arguments(fn, n, site.span);
  } else if (n < fn.items().size()) {
    TypeList rest;
    for (std::size_t i = n; i < fn.items().size(); ++i) rest.push_back(substitute_type_vars(fn.items()[i], bindings));
    uint32_t required = fn.required() > n ? static_cast<uint32_t>(fn.required() - n) : 0;
    ret = Type::function(std::move(rest), ret, std::nullopt, required);
  }
  return build(std::get<std::vector<TypedExpr>>(std::move(args)), ret);
}

}  // namespace

Checked<TypedExpr> check_call(Checker& c, const parse::Expr::Call& call) {
  CallSite site;
  site.callee_expr = call.callee;
  site.callee_span = call.callee->span();
  if (const auto* id = call.callee->as<parse::Expr::Ident>()) site.callee_name = id->name;
  for (const parse::Expr& a : call.args) site.args.push_back(&a);
  site.trailing_comma = call.trailing_comma;
  site.span = call.span;
  return check_call_site(c, site);
}

Checked<TypedExpr> check_method_call(Checker& c, const parse::Expr::Member& member) {
  if (!member.args) {
    // A field read: a record field's type when it is known, otherwise left open.
    auto object = infer_expr(c, *member.object);
    if (failed(object)) return object;
    Type t = std::get<TypedExpr>(object).ty();
    Type field_ty = Type::any_val();
    if (auto view = record_fields_of(t, c.env))
      if (const Type* f = view->fields.find(member.name)) field_ty = *f;
    c.typed_spans.push_back(TypedSpan{field_ty.str(), member.name_span, std::nullopt});
    return TypedExpr(TypedExpr::Index{field_ty, Box<TypedExpr>(std::get<TypedExpr>(std::move(object))),
                                      Box<TypedExpr>(TypedExpr(TypedExpr::StringLit{std::string(member.name),
                                                                                    Type::string(), member.name_span})),
                                      member.span});
  }
  // `x.f(a)` calls the function `f` with `x` as its first argument.
  CallSite site;
  site.callee_name = member.name;
  site.callee_span = member.name_span;
  site.args.push_back(member.object);
  for (const parse::Expr& a : *member.args) site.args.push_back(&a);
  site.trailing_comma = member.trailing_comma;
  site.span = member.span;
  return check_call_site(c, site);
}

}  // namespace kiv::check
