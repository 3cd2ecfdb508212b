#include "kiv/check/check.hpp"
#include <algorithm>

#include "kiv/check/resolve.hpp"
#include "kiv/check/unions.hpp"

namespace kiv::check {

Checked<Type> resolve_annotation(Checker& c, const parse::TypeExpr& ty) {
  auto r = resolve_type_spanned(ty, c.env);
  if (auto* t = std::get_if<Type>(&r)) return *t;
  const ResolveError& e = std::get<ResolveError>(r);
  Diagnostic d = Diagnostic::error(e.message, e.span);
  if (e.hint) d = std::move(d).with_hint(*e.hint);
  return d;
}

namespace {

bool is_number_annotation(const parse::TypeExpr* ty) {
  const auto* named = ty ? ty->as<parse::TypeExpr::Named>() : nullptr;
  return named && named->name == "Number";
}

// Everything a function body changes in the checker, put back when it ends.
struct BodyFrame {
  BodyFrame(Checker& c, std::optional<std::string_view> name) : c(c) {
    scopes = c.env.scope_count();
    saved_function = c.current_function;
    saved_tail = c.tail_position;
    marks = c.function_scope_marks.size();
    frames = c.local_frames.size();
    ids = c.function_ids.size();
    c.env.push_scope();
    c.function_scope_marks.push_back(scopes);
    c.local_frames.emplace_back();
    if (name) c.current_function = std::string(*name);
    else c.current_function.reset();
  }
  ~BodyFrame() {
    c.env.truncate_scopes(scopes);
    for (auto it = shadowed_types.rbegin(); it != shadowed_types.rend(); ++it) {
      if (it->second) c.env.define_type_decl(it->first, it->second->type_params, it->second->ty);
      else c.env.declared_types.erase(it->first);
    }
    c.current_function = std::move(saved_function);
    c.tail_position = saved_tail;
    c.function_scope_marks.resize(marks);
    c.local_frames.resize(frames);
    c.function_ids.resize(ids);
  }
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
  bool saved_tail;
};

uint32_t define_type_params(Checker& c, BodyFrame& frame, const parse::Expr::Lambda& lambda,
                            std::optional<std::string_view> name) {
  std::vector<std::pair<std::string, uint32_t>> ids;
  if (name)
    if (auto it = c.generic_params.find(std::string(*name)); it != c.generic_params.end()) ids = it->second;
  if (ids.size() != lambda.type_params.size()) {
    ids.clear();
    for (parse::Name p : lambda.type_params) ids.emplace_back(std::string(p), c.next_generic_id++);
  }
  for (auto& [pname, id] : ids) {
    const TypeDeclEntry* old = c.env.lookup_type_decl(pname);
    frame.shadowed_types.emplace_back(pname, old ? std::optional<TypeDeclEntry>(*old) : std::nullopt);
    c.env.define_type_decl(pname, {}, Type::type_var(id));
    c.generic_ids.insert(id);
  }
  return ids.empty() ? 0 : ids.front().second;
}

struct ParamPlan {
  std::optional<Type> expected;  // from the context, for a lambda
};

Checked<TypedParam> check_param(Checker& c, const parse::Param& p, std::size_t index, const ParamPlan& plan) {
  Type ty;
  if (is_number_annotation(p.ty)) {
    ty = Type::type_var(c.next_generic_id++);
    c.number_type_vars.insert(ty.var_id());
  } else if (p.ty) {
    auto r = resolve_annotation(c, *p.ty);
    if (failed(r)) return std::get<Diagnostic>(std::move(r));
    ty = std::get<Type>(r);
  } else if (plan.expected) {
    ty = *plan.expected;
  } else {
    ty = c.env.fresh_type_var();
  }
  TypedParam out{"", ty, 0, std::nullopt};
  if (p.default_value) {
    auto d = p.ty ? check_expr(c, *p.default_value, ty) : infer_expr(c, *p.default_value);
    if (failed(d)) return std::get<Diagnostic>(std::move(d));
    if (!p.ty) out.ty = ty = std::get<TypedExpr>(d).ty();
    out.default_value = Box<TypedExpr>(std::get<TypedExpr>(std::move(d)));
  }
  if (const auto* b = p.pattern->as<parse::Pattern::Binding>()) {
    out.name = std::string(b->name);
    bind_name(c, out.name, b->span);
    out.binding_id = c.env.define(out.name, ty, false, b->span);
    c.pending_param_spans.emplace_back(b->span, ty);
  } else {
    out.name = "__param_" + std::to_string(index);
    out.binding_id = c.env.define(out.name, ty, false, p.pattern->span());
  }
  return out;
}

Checked<TypedExpr> check_body(Checker& c, const parse::Expr::Lambda& lambda, std::optional<std::string_view> name,
                              const std::vector<ParamPlan>& plans, const std::optional<Type>& expected_ret) {
  BodyFrame frame(c, name);
  uint32_t generic_id = define_type_params(c, frame, lambda, name);
  if (name)
    if (const Binding* b = c.env.lookup(*name)) c.function_ids.push_back(b->id);
  std::vector<TypedParam> params;
  for (std::size_t i = 0; i < lambda.params.size(); ++i) {
    auto p = check_param(c, lambda.params[i], i, i < plans.size() ? plans[i] : ParamPlan{});
    if (failed(p)) return std::get<Diagnostic>(std::move(p));
    params.push_back(std::get<TypedParam>(std::move(p)));
  }
  std::optional<Type> ret_ann;
  if (is_number_annotation(lambda.return_type)) {
    ret_ann = Type::type_var(c.next_generic_id++);
    c.number_type_vars.insert(ret_ann->var_id());
  } else if (lambda.return_type) {
    auto r = resolve_annotation(c, *lambda.return_type);
    if (failed(r)) return std::get<Diagnostic>(std::move(r));
    ret_ann = std::get<Type>(r);
  }
  std::optional<Type> want = ret_ann;
  // An expected result still open in type variables is learnt from the body instead.
  if (!want && expected_ret && !has_type_vars(*expected_ret) && !expected_ret->is_any_val()) want = expected_ret;
  c.tail_position = true;
  auto body = want ? check_expr(c, *lambda.body, *want) : infer_expr(c, *lambda.body);
  if (failed(body)) return body;
  Type ret = ret_ann ? *ret_ann : std::get<TypedExpr>(body).ty();
  std::optional<std::string> fn_name;
  if (name) fn_name = std::string(*name);
  return TypedExpr(TypedExpr::Lambda{std::move(params), frame.captures(), std::move(fn_name), ret,
                                     Box<TypedExpr>(std::get<TypedExpr>(std::move(body))), lambda.span, generic_id});
}

}  // namespace

Checked<TypedExpr> check_function_decl(Checker& c, const parse::Expr::Lambda& lambda,
                                       std::optional<std::string_view> name) {
  return check_body(c, lambda, name, {}, std::nullopt);
}

Checked<TypedExpr> check_lambda(Checker& c, const parse::Expr::Lambda& lambda, const TypeList& params,
                                const Type& ret) {
  std::vector<ParamPlan> plans;
  for (const Type& p : params) plans.push_back(ParamPlan{p.is_any_val() ? std::nullopt : std::optional<Type>(p)});
  return check_body(c, lambda, std::nullopt, plans, ret);
}

}  // namespace kiv::check
