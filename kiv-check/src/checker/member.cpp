#include "call_site.hpp"

#include "kiv/parse/type_printer.hpp"

namespace kiv::check {

namespace {

// A name after the dot that nothing defines fails the call before its receiver is
// looked at. The receiver is typed all the same, for its typed spans alone (the
// editor reads the receiver's type there while `xs.` is still being written); all
// else that typing did is undone, so the diagnostics stay those of the call.
void keep_receiver_spans(Checker& c, std::string_view name, const std::vector<const parse::Expr*>& receivers) {
  if (c.env.has_members(name) || c.env.lookup_type(name)) return;
  Checkpoint before(c);
  for (const parse::Expr* receiver : receivers) (void)infer_expr(c, *receiver);
  std::vector<TypedSpan> spans(c.typed_spans.begin() + std::ptrdiff_t(before.typed_spans), c.typed_spans.end());
  before.restore(c);
  c.typed_spans.insert(c.typed_spans.end(), std::make_move_iterator(spans.begin()),
                       std::make_move_iterator(spans.end()));
}

// `(a, b).f(c)` hands every element of the group to `f`: `f(a, b, c)`.
Checked<TypedExpr> check_grouped_call(Checker& c, const parse::Expr::Member& member, const parse::Expr::Tuple& group,
                                      bool partial) {
  CallSite site;
  site.callee_name = member.name;
  site.callee_span = member.span;
  for (const parse::Expr& e : group.elements) site.args.push_back(&e);
  keep_receiver_spans(c, member.name, site.args);
  if (member.args)
    for (const parse::Expr& a : *member.args) site.args.push_back(&a);
  site.trailing_comma = partial;
  site.span = member.span;
  if (const Binding* b = c.env.lookup(member.name))
    c.typed_spans.push_back(TypedSpan{b->ty.str(), member.name_span, b->decl_span});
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
  keep_receiver_spans(c, member.name, site.args);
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
