/*
 * Types an object literal against the fields of a known record and decides whether the resulting
 * record type is sealed. Entries are taken in source order: a declared field guides its value, and
 * an undeclared name is inferred on its own. The types recorded on the way then decide the seal,
 * and a sealed record gets its fields in declared order while others keep the literal's. Missing
 * fields are not reported here, so a caller that cares has to test for them first.
 */
#include <algorithm>

#include "assign.hpp"
#include "check.hpp"
#include "unions.hpp"
#include "object_keys.hpp"

namespace kiv::check {

namespace {

bool is_int_literal_union(const Type& t) {
  return t.is(TypeKind::Union) &&
         std::all_of(t.items().begin(), t.items().end(), [](const Type& m) { return m.is(TypeKind::IntLiteral); });
}

// A type with a fixed representation, which a sealed record can lay out.
bool has_fixed_layout(const Type& t) {
  return t.is(TypeKind::Boolean) || t.is_numeric() || t.is(TypeKind::IntLiteral) || is_int_literal_union(t) ||
         is_variant_payload(t);
}

// A declared field keeps its declared type only where the runtime layout depends on it.
Type recorded_type(const Checker& c, const Type* declared, const Type& value, bool sealed) {
  if (!declared) return value;
  unsigned depth = 0;
  // The value's own type is the ordinary answer: a value typed Int32 under a field declared Int64
  // is recorded as Int32. The declared type is taken only when the value fits it and it either has
  // a discriminant or is a variant payload in a sealed record.
  bool fits = is_assignable(value, *declared, &c.env, c.stdlib_mode, depth);
  if (fits && discriminant_field(*declared)) return *declared;
  if (fits && sealed && is_variant_payload(*declared)) return *declared;
  return value;
}

bool seals(const RecordFields& recorded, bool sealed) {
  // One field without a fixed layout is enough to keep the record unsealed, even if the expected
  // one was sealed. A field whose type has a discriminant can bring the seal to a record that was
  // not expected to have it.
  if (recorded.empty()) return false;
  bool discriminated = false;
  for (const auto& [name, ty] : recorded) {
    if (!has_fixed_layout(ty)) return false;
    discriminated = discriminated || discriminant_field(ty).has_value();
  }
  return sealed || discriminated;
}

// Declared fields first, in declared order, then the literal's own keys.
RecordFields declared_order(const RecordFields& declared, const RecordFields& recorded) {
  // With declared x, y, z and a literal that writes y, w, x the result is x, y, w: z is not added,
  // and w goes last.
  RecordFields out;
  for (const auto& [name, ty] : declared)
    if (const Type* r = recorded.find(name)) out.insert_or_assign(name, *r);
  for (const auto& [name, ty] : recorded)
    if (!out.contains(name)) out.insert_or_assign(name, ty);
  return out;
}

// A key the record cannot name would otherwise vanish from the literal's type.
Diagnostic unnamed_key_error(const parse::ObjectField& field, const ObjectKey& key, const RecordFields& declared) {
  if (key.form != ObjectKey::Form::Integer) return untyped_key_error(field);
  return Diagnostic::error(fill_message("integer key {} names no field of the expected record type {}",
                                        {key.text, Type::record(declared).str()}),
                           field.key->span());
}

Checked<TypedExpr> check_entries(Checker& c, const parse::List<parse::ObjectField>& entries,
                                 const RecordFields& declared, bool sealed, Span span) {
  TypedExpr::Object out{{}, {}, {}, Type(), span};
  RecordFields recorded;
  for (const parse::ObjectField& f : entries) {
    // Spreads leave no trace in the node, so callers have to turn them away first, as dispatch
    // does.
    if (is_spread(f)) continue;
    ObjectKey key = classify_object_key(f);
    if (key.form != ObjectKey::Form::Quoted) return unnamed_key_error(f, key, declared);
    const Type* field = declared.find(key.text);
    auto value = field ? check_expr(c, *f.value, *field) : infer_expr(c, *f.value);
    if (failed(value)) return value;
    // Holds one type per name, the last for a repeated key, while the node keeps all the values.
    // The type has to be read before the move below.
    recorded.insert_or_assign(key.text, recorded_type(c, field, std::get<TypedExpr>(value).ty(), sealed));
    out.fields.emplace_back(std::move(key.text), std::get<TypedExpr>(std::move(value)));
  }
  if (seals(recorded, sealed)) out.ty = Type::record(declared_order(declared, recorded), std::nullopt, true, true);
  else out.ty = Type::record(std::move(recorded));
  return TypedExpr(std::move(out));
}

}  // namespace

Checked<TypedExpr> check_object_against_record(Checker& c, const parse::List<parse::ObjectField>& entries,
                                               const RecordFields& fields, bool sealed, Span span) {
  bool saved_tail = c.tail_position;
  c.tail_position = false;
  auto result = check_entries(c, entries, fields, sealed, span);
  c.tail_position = saved_tail;
  return result;
}

}  // namespace kiv::check
