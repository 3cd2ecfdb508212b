/*
 * Types the `fromJson` call form and supports generic calls by looking up type names, expanding
 * aliases and solving type variables. Solutions live in two places: the bindings of the current
 * call, and the checker's own table, which keeps them after the call ends. A first inference fills
 * the call's bindings directly, while a merge infers into a fresh map and then decides for each
 * variable whether the earlier solution stays.
 */
#include <set>

#include "assign.hpp"
#include "check.hpp"
#include "resolve.hpp"
#include "unions.hpp"

namespace kiv::check {

namespace {

// Wraps the name in a type node and runs the normal resolver. A failed lookup comes back as
// nullopt and its error is dropped, so callers can use this as a probe.
std::optional<Type> resolve_type_name(const Checker& c, std::string_view name, Span span) {
  auto expr = parse::inline_node<parse::TypeExpr>(parse::TypeExpr::Named{name, span});
  auto r = resolve_type(expr, c.env);
  if (const Type* t = std::get_if<Type>(&r)) return *t;
  return std::nullopt;
}

// Solutions of inference variables outlive the call: the final passes substitute them.
void record_solution(Checker& c, uint32_t id, const Type& t) {
  // Builtin and excluded variables stay out of the checker's table, and emplace leaves a solution
  // already stored for an id untouched.
  if (id >= kFirstBuiltinVarId || c.type_var_exclusions.count(id)) return;
  c.type_var_bindings.emplace(id, t);
}

bool keeps_earlier_record(const Type& earlier, const Type& later) {
  // With an earlier {a: Int, b: Int} and a later {a: Int}, the required field b would be lost, so
  // the answer is true. A nullable b may go missing.
  for (const auto& [name, ty] : earlier.fields())
    if (!later.fields().find(name) && !is_nullable(ty)) return true;
  return false;
}

}  // namespace

std::optional<Checked<TypedExpr>> check_from_json(Checker& c, const parse::Expr& receiver, const parse::Expr& value,
                                                  Span span) {
  if (c.env.lookup_with_depth("fromJson")) return std::nullopt;
  const auto* id = receiver.as<parse::Expr::Ident>();
  if (!id) return std::nullopt;
  std::optional<Type> target = resolve_type_name(c, id->name, id->span);
  if (!target) return std::nullopt;
  // The value is typed only once the receiver has resolved to a type, so a nullopt return leaves
  // nothing behind from typing it.
  auto typed = infer_expr(c, value);
  if (failed(typed)) return typed;
  Type arg_ty = std::get<TypedExpr>(typed).ty();
  unsigned depth = 0;
  if (!is_assignable(arg_ty, Type::any_val(), &c.env, c.stdlib_mode, depth))
    return Checked<TypedExpr>(
        Diagnostic::error(fill_message("fromJson expects a Json value, got {}", {arg_ty.str()}), value.span()));
  std::set<std::string> seen;
  std::vector<std::pair<std::string, Type>> fields;
  collect_named_types(c, *target, seen, fields);
  Type ty = make_union({*target, error_type()});
  return Checked<TypedExpr>(TypedExpr(TypedExpr::FromJson{
      std::move(fields), *target, std::move(ty), Box<TypedExpr>(std::get<TypedExpr>(std::move(typed))), span}));
}

Type expand_aliases(const Checker& c, const Type& t) {
  switch (t.kind()) {
    case TypeKind::Array: return Type::array(expand_aliases(c, t.inner()));
    case TypeKind::Iterator: return Type::iterator(expand_aliases(c, t.inner()));
    case TypeKind::Shared: return Type::shared(expand_aliases(c, t.inner()));
    case TypeKind::Stream: return Type::stream(expand_aliases(c, t.inner()));
    case TypeKind::Union: {
      TypeList members;
      for (const Type& m : t.items()) members.push_back(expand_aliases(c, m));
      return make_union(std::move(members));
    }
    case TypeKind::Alias: {
      std::optional<Type> body = resolve_type_name(c, t.text(), Span{});
      // The body is returned without a second pass, and a name that resolves to itself is left as
      // it stands, so a self-named alias cannot loop.
      if (!body || (body->is(TypeKind::Alias) && body->text() == t.text())) return t;
      return *body;
    }
    default: return t;
  }
}

void infer_call_type_args(Checker& c, const Type& param, const Type& arg, TypeVarBindings& bindings) {
  infer_type_args(param, arg, bindings);
  for (const auto& [id, t] : bindings) record_solution(c, id, t);
}

void merge_call_type_args(Checker& c, const Type& param, const Type& arg, TypeVarBindings& bindings) {
  TypeVarBindings fresh;
  infer_type_args(param, arg, fresh);
  for (auto& [id, next] : fresh) {
    auto it = bindings.find(id);
    if (it != bindings.end()) {
      const Type& prev = it->second;
      unsigned depth = 0;
      // An iterator whose elements fit the earlier array does not replace it: after Array of Int,
      // an Iterator of Int keeps Array of Int.
      if (next.is(TypeKind::Iterator) && prev.is(TypeKind::Array) &&
          is_assignable(next.inner(), prev.inner(), &c.env, c.stdlib_mode, depth))
        continue;
      depth = 0;
      if (is_assignable(next, prev, &c.env, c.stdlib_mode, depth)) continue;
      if (next.is(TypeKind::Record) && prev.is(TypeKind::Record) && !prev.fields().empty() &&
          keeps_earlier_record(prev, next))
        continue;
    }
    bindings.insert_or_assign(id, next);
    record_solution(c, id, next);
  }
}

}  // namespace kiv::check
