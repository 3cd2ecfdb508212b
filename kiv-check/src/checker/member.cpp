#include "call_site.hpp"

#include "kiv/parse/type_printer.hpp"

namespace kiv::check {

namespace {

// `(a, b).f(c)` hands every element of the group to `f`: `f(a, b, c)`.
Checked<TypedExpr> check_grouped_call(Checker& c, const parse::Expr::Member& member, const parse::Expr::Tuple& group,
                                      bool partial) {
  CallSite site;
  site.callee_name = member.name;
  site.callee_span = member.span;
  for (const parse::Expr& e : group.elements) site.args.push_back(&e);
  if (member.args)
    for (const parse::Expr& a : *member.args) site.args.push_back(&a);
  site.trailing_comma = partial;
  site.span = member.span;
  if (const Binding* b = c.env.lookup(member.name)) c.typed_spans.push_back(TypedSpan{b->ty.str(), member.name_span, b->decl_span});
  return check_call_site(c, site);
}

}  // namespace

// Kiv has no methods: `x.f(a)` is the call `f(x, a)`, and `x.f` is `f(x,)`.
Checked<TypedExpr> check_method_call(Checker& c, const parse::Expr::Member& member) {
  bool partial = !member.args || member.trailing_comma;
  if (const auto* group = member.object->as<parse::Expr::Tuple>(); group && group->elements.size() >= 2) {
    c.call_expected_type.reset();
    return check_grouped_call(c, member, *group, partial);
  }
  if (member.name == "fromJson" && !partial && member.args->size() == 1) {
    std::optional<Type> expected;
    expected.swap(c.call_expected_type);
    if (auto r = check_from_json(c, *member.object, (*member.args)[0], member.span)) return std::move(*r);
    c.call_expected_type.swap(expected);
  }
  CallSite site;
  site.callee_name = member.name;
  site.callee_span = member.name_span;
  site.args.push_back(member.object);
  if (member.args)
    for (const parse::Expr& a : *member.args) site.args.push_back(&a);
  site.trailing_comma = partial;
  site.span = member.span;
  return check_call_site(c, site);
}

std::optional<std::string> declared_type_text(std::string_view name, const Checker& c, const TypeDeclEntry& decl) {
  if (decl.ty.is(TypeKind::Alias) && decl.ty.text() == name) {
    const parse::TypeExpr* written = c.written_type_decl(name);
    if (!written) return std::nullopt;
    return parse::fmt_type(*written);
  }
  if (decl.type_params.empty()) return decl.ty.str();
  return std::nullopt;
}

}  // namespace kiv::check
