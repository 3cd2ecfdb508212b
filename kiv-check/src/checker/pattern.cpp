/*
 * Checks parsed patterns against the type of the value they test, producing typed patterns and
 * defining the names they bind. check_pattern dispatches on the pattern's form, and the record and
 * array checks call it again with the type of the part. infer_is and infer_has enter through
 * infer_test, which types the operand first to obtain that type. The first failure ends the check
 * and is returned as a Diagnostic; names defined before it stay in the environment, as nothing
 * here opens or closes a scope.
 */
#include "check.hpp"

namespace kiv::check {

namespace {

using parse::Pattern;

uint64_t define_pattern_name(Checker& c, std::string_view name, Span span, Type ty) {
  bind_name(c, name, span);
  return c.env.define(name, std::move(ty), false, std::nullopt);
}

// Looks at the type itself and at the direct members of a union. An alias is not followed, and a
// record with no fields does not count.
bool has_record_with_fields(const Type& t) {
  if (t.is(TypeKind::Record)) return !t.fields().empty();
  if (!t.is(TypeKind::Union)) return false;
  for (const Type& m : t.items())
    if (m.is(TypeKind::Record) && !m.fields().empty()) return true;
  return false;
}

Checked<TypedPattern> check_type_name(Checker& c, const Pattern::TypeName& p, const Type& scrutinee) {
  auto resolved = resolve_pattern_type_name(c, p.name);
  if (auto* message = std::get_if<std::string>(&resolved)) return Diagnostic::error(std::move(*message), p.span);
  // `Error` is tested after the lookup, so it too has to resolve before its fixed record pattern
  // is used.
  if (p.name == "Error") return error_record_pattern(p.span);
  Type ty = std::get<Type>(std::move(resolved));
  // A type without record fields at its top level can be tested alone. The record form below also
  // carries the declarations that its field types and the scrutinee refer to by name.
  if (!has_record_with_fields(ty)) return TypedPattern{TypedPattern::TypeTest{std::move(ty), p.span}};
  std::set<std::string> seen;
  std::vector<std::pair<std::string, Type>> named;
  collect_named_types(c, ty, seen, named);
  // Sharing one seen set lists a name once even when both types mention it, with the names from
  // the pattern's type first.
  collect_named_types(c, scrutinee, seen, named);
  return TypedPattern{TypedPattern::RecordTypeTest{std::move(named), std::move(ty), p.span}};
}

// The literal is typed on its own; the scrutinee type plays no part.
Checked<TypedPattern> check_literal(Checker& c, const Pattern::Literal& p) {
  auto typed = infer_expr(c, *p.value);
  if (failed(typed)) return std::get<Diagnostic>(std::move(typed));
  return TypedPattern{TypedPattern::Literal{Box<TypedExpr>(std::get<TypedExpr>(std::move(typed)))}};
}

// A missing field of a known record has type null. For a scrutinee of any other kind, unions
// included, a fresh variable stands for the unknown field type.
Type record_field_type(Checker& c, const Type& scrutinee, const std::string& name) {
  if (!scrutinee.is(TypeKind::Record)) return c.env.fresh_type_var();
  const Type* field = scrutinee.fields().find(name);
  return field ? *field : Type::null();
}

Checked<TypedPattern> check_record(Checker& c, const Pattern::Record& p, const Type& scrutinee) {
  TypedPattern::Record out{0, 0, {}, p.span};
  for (const parse::ObjectPatternField& f : p.fields) {
    // A field may come without a pattern, for instance with just a key and a value, hence the null
    // tests here and below.
    const auto* binding = f.pattern ? f.pattern->as<Pattern::Binding>() : nullptr;
    std::string name = f.key ? std::string(*f.key) : binding ? std::string(binding->name) : std::string();
    TypedRecordPatternField field{0, 0, name, record_field_type(c, scrutinee, name), std::nullopt, std::nullopt};
    if (binding) {
      field.binds = 1;
      field.binding_id = define_pattern_name(c, binding->name, binding->span, field.ty);
    } else if (f.pattern && (f.pattern->is<Pattern::Record>() || f.pattern->is<Pattern::Array>())) {
      // A nested pattern binds the names written inside it.
      auto nested = check_pattern(c, *f.pattern, field.ty);
      if (failed(nested)) return nested;
      field.nested = Box<TypedPattern>(std::get<TypedPattern>(std::move(nested)));
    }
    // A value can accompany a binding or a nested pattern. It is typed after the names of this
    // field are defined, so that order decides what the expression can see.
    if (f.value) {
      auto value = infer_expr(c, *f.value);
      if (failed(value)) return std::get<Diagnostic>(std::move(value));
      field.value = Box<TypedExpr>(std::get<TypedExpr>(std::move(value)));
    }
    out.fields.push_back(std::move(field));
  }
  if (p.rest) {
    out.has_rest = 1;
    // The rest name is typed as an empty record, whatever fields the scrutinee has left.
    out.rest_binding_id = define_pattern_name(c, *p.rest, p.span, Type::record({}));
  }
  return TypedPattern{std::move(out)};
}

// Past the end of a tuple the type is never, where a parameter pattern gets null: with two items,
// index 2 gives never.
Type element_type(Checker& c, const Type& scrutinee, std::size_t i) {
  if (scrutinee.is(TypeKind::Array)) return scrutinee.inner();
  if (scrutinee.is(TypeKind::Tuple)) return i < scrutinee.items().size() ? scrutinee.items()[i] : Type::never();
  return c.env.fresh_type_var();
}

Checked<TypedPattern> check_array(Checker& c, const Pattern::Array& p, const Type& scrutinee) {
  TypedPattern::Array out{0, 0, {}, p.span};
  for (std::size_t i = 0; i < p.elements.size(); ++i) {
    auto typed = check_pattern(c, *p.elements[i], element_type(c, scrutinee, i));
    if (failed(typed)) return typed;
    out.elements.push_back(std::get<TypedPattern>(std::move(typed)));
  }
  if (p.rest) {
    // A tuple scrutinee also takes the fresh variable, so its item types do not reach the rest
    // array.
    Type element = scrutinee.is(TypeKind::Array) ? scrutinee.inner() : c.env.fresh_type_var();
    out.has_rest = 1;
    out.rest_binding_id = define_pattern_name(c, *p.rest, p.span, Type::array(std::move(element)));
  }
  return TypedPattern{std::move(out)};
}

// Nesting of the pattern being checked; patterns nest only as deep as the parser allows, but never trust that.
thread_local unsigned g_pattern_depth = 0;

// Counts by lifetime, so each return from check_pattern, failures included, lowers the depth
// again. A missed decrement would carry over into later patterns on the same thread.
struct PatternDepth {
  PatternDepth() { ++g_pattern_depth; }
  ~PatternDepth() { --g_pattern_depth; }
};

// Test needs the pattern, operand and span in that order. The operand is moved into it last,
// because check_pattern still reads its type.
template <class Test>
Checked<TypedExpr> infer_test(Checker& c, const parse::Expr& operand, const parse::Pattern& pattern, Span span) {
  auto typed = infer_expr(c, operand);
  if (failed(typed)) return typed;
  auto checked = check_pattern(c, pattern, std::get<TypedExpr>(typed).ty());
  if (failed(checked)) return std::get<Diagnostic>(std::move(checked));
  return TypedExpr(Test{Box<TypedPattern>(std::get<TypedPattern>(std::move(checked))),
                        Box<TypedExpr>(std::get<TypedExpr>(std::move(typed))), span});
}

}  // namespace

Resolved<std::string> resolve_pattern_type_name(const Checker& c, std::string_view name) {
  Visiting visiting;
  return resolve_named_type(name, c.env, visiting);
}

Checked<TypedPattern> check_pattern(Checker& c, const parse::Pattern& pattern, const Type& scrutinee) {
  PatternDepth depth;
  // The guard has already counted this level, so with a limit of N, level N passes and level N + 1
  // is refused. A pattern reached through infer_expr from a literal or field value adds to the
  // same count.
  if (g_pattern_depth > kMaxCheckDepth)
    return Diagnostic::error("pattern is nested too deeply to check", pattern.span());
  if (const auto* p = pattern.as<Pattern::Binding>()) {
    uint64_t id = define_pattern_name(c, p->name, p->span, scrutinee);
    return TypedPattern{TypedPattern::Binding{scrutinee, id, p->span}};
  }
  if (const auto* p = pattern.as<Pattern::TypeName>()) return check_type_name(c, *p, scrutinee);
  if (const auto* p = pattern.as<Pattern::Literal>()) return check_literal(c, *p);
  if (const auto* p = pattern.as<Pattern::Record>()) return check_record(c, *p, scrutinee);
  if (const auto* p = pattern.as<Pattern::Array>()) return check_array(c, *p, scrutinee);
  return TypedPattern{TypedPattern::Wildcard{pattern.span()}};
}

// Matches a record whose `type` equals the string "error" and which has a `message` string.
// Neither field binds a name, so the environment is not touched.
TypedPattern error_record_pattern(Span span) {
  TypedPattern::Record out{0, 0, {}, span};
  TypedExpr tag(TypedExpr::StringLit{"error", Type::string(), span});
  out.fields.push_back(
      TypedRecordPatternField{0, 0, "type", Type::string(), Box<TypedExpr>(std::move(tag)), std::nullopt});
  out.fields.push_back(TypedRecordPatternField{0, 0, "message", Type::string(), std::nullopt, std::nullopt});
  return TypedPattern{std::move(out)};
}

// Appends a declaration before those its body mentions. If A has a field of type B and B one of
// type A, starting at A yields A, then B, and the second visit to A stops at the seen set.
void collect_named_types(const Checker& c, const Type& ty, std::set<std::string>& seen,
                         std::vector<std::pair<std::string, Type>>& out) {
  switch (ty.kind()) {
    case TypeKind::Array:
    case TypeKind::Iterator:
    case TypeKind::Shared:
    case TypeKind::Stream: collect_named_types(c, ty.inner(), seen, out); return;
    case TypeKind::Function:
      for (const Type& p : ty.items()) collect_named_types(c, p, seen, out);
      collect_named_types(c, ty.ret(), seen, out);
      return;
    case TypeKind::Tuple:
    case TypeKind::Union:
      for (const Type& m : ty.items()) collect_named_types(c, m, seen, out);
      return;
    case TypeKind::Record:
      for (const auto& [name, field] : ty.fields()) collect_named_types(c, field, seen, out);
      return;
    case TypeKind::Alias: {
      // The seen set also stops cycles through self-referring declarations.
      if (!seen.insert(ty.text()).second) return;
      const TypeDeclEntry* decl = c.env.lookup_type_decl(ty.text());
      // An unknown or generic name stays in seen but is not appended, and a generic body is not
      // walked.
      if (!decl || !decl->type_params.empty()) return;
      out.emplace_back(ty.text(), decl->ty);
      collect_named_types(c, decl->ty, seen, out);
      return;
    }
    default: return;
  }
}

// Shares its whole check with infer_has; the two differ in the typed node they build.
Checked<TypedExpr> infer_is(Checker& c, const parse::Expr::Is& e) {
  return infer_test<TypedExpr::Is>(c, *e.value, *e.pattern, e.span);
}

Checked<TypedExpr> infer_has(Checker& c, const parse::Expr::Has& e) {
  return infer_test<TypedExpr::Has>(c, *e.value, *e.pattern, e.span);
}

}  // namespace kiv::check
