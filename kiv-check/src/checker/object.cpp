/*
 * Infers the type of an object literal from its entries alone, with no expected type to steer it.
 * The keys, told apart by syntax, choose between a record, a map with integer keys and a map with
 * computed string keys. infer_object_literal makes that choice first and hands the entries to one
 * builder, which takes them in source order, stops at the first failure and sets the node's type
 * last. The key classification is shared with the rules that check a literal against an expected
 * type.
 */
#include "check.hpp"
#include "unions.hpp"
#include "widen.hpp"
#include "object_keys.hpp"

namespace kiv::check {

using parse::Expr;
using parse::ObjectField;

bool is_spread(const ObjectField& field) { return field.kind == ObjectField::Kind::Spread; }

bool is_quoted_key(const ObjectField& field) { return !is_spread(field) && field.key->is<Expr::StringLit>(); }

ObjectKey classify_object_key(const ObjectField& field) {
  ObjectKey key;
  if (is_spread(field)) return key;
  const Expr& k = *field.key;
  // Set before the tests below, so integer and quoted keys carry their own expression too;
  // check_string_map relies on this for integer keys.
  key.expr = &k;
  if (const auto* s = k.as<Expr::StringLit>()) {
    key.form = ObjectKey::Form::Quoted;
    key.text = std::string(s->value);
    return key;
  }
  if (const auto* n = k.as<Expr::IntLit>()) {
    key.form = ObjectKey::Form::Integer;
    key.value = n->value;
    key.text = std::to_string(key.value);
    return key;
  }
  // The parser's form of a negated literal: `0 - n`.
  if (const auto* b = k.as<Expr::Binary>(); b && b->op == parse::BinOp::Sub) {
    const auto* zero = b->left->as<Expr::IntLit>();
    const auto* n = b->right->as<Expr::IntLit>();
    if (zero && !zero->suffix && zero->value == 0 && n) {
      key.form = ObjectKey::Form::Integer;
      // Negating in unsigned arithmetic avoids signed overflow when n holds the smallest int64_t,
      // which maps to itself. For `0 - 5` the value is -5 and the text "-5".
      key.value = static_cast<int64_t>(0ULL - static_cast<uint64_t>(n->value));
      key.text = std::to_string(key.value);
      return key;
    }
  }
  // `[k]` arrives as an array of one element, and expr then points at k itself. An empty array, or
  // one of two elements, stays Other.
  if (const auto* a = k.as<Expr::Array>(); a && a->elements.size() == 1) {
    key.form = ObjectKey::Form::Bracketed;
    key.expr = a->elements[0].expr;
  }
  return key;
}

// Reads field.key, so the entry must not be a spread.
Diagnostic untyped_key_error(const ObjectField& field) { return Diagnostic::error(kUntypedKey, field.key->span()); }

namespace {

const char* kFieldStream =
    "a Stream cannot be stored in an object field — keep it in a `val` binding (a Stream is an affine resource; v1 "
    "confines it to local bindings)";
const char* kMapStream = "a Stream cannot be stored in a map value — keep it in a `val` binding";

enum class Mode : uint8_t { Record, IntegerMap, ComputedMap };

struct Classified {
  Mode mode = Mode::Record;
  // Set when integer and quoted keys meet; mode then carries no meaning, as infer_object_literal
  // reports the error before reading it.
  bool mixed = false;
};

Classified classify(const parse::List<ObjectField>& entries) {
  bool integer = false, quoted = false, bracketed = false;
  for (const ObjectField& f : entries) {
    if (is_spread(f)) continue;
    switch (classify_object_key(f).form) {
      case ObjectKey::Form::Integer: integer = true; break;
      case ObjectKey::Form::Quoted: quoted = true; break;
      case ObjectKey::Form::Bracketed: bracketed = true; break;
      case ObjectKey::Form::Other: break;
    }
  }
  if (integer && quoted) return {Mode::Record, true};
  // Integer keys win over bracketed ones, so `{1: a, [k]: b}` becomes an integer map and
  // infer_integer_map then rejects `[k]`. Quoted names may stand beside bracketed keys, and a
  // literal that is empty or all spreads ends as a record.
  if (integer) return {Mode::IntegerMap, false};
  if (bracketed) return {Mode::ComputedMap, false};
  return {Mode::Record, false};
}

// A failed inference passes through unchanged. The stream test needs the finished type, and the
// caller supplies the message because a field and a map value are worded differently.
Checked<TypedExpr> infer_value(Checker& c, const Expr& value, const char* stream_message) {
  auto typed = infer_expr(c, value);
  if (failed(typed)) return typed;
  if (contains_stream(std::get<TypedExpr>(typed).ty())) return Diagnostic::error(stream_message, value.span());
  return typed;
}

// A later entry replaces an earlier one of the same name: after `"a": 1`, spreading a record whose
// a is a String leaves a as String. A spread of a type other than a record adds no fields.
void merge_spread_fields(RecordFields& into, const Type& spread) {
  if (!spread.is(TypeKind::Record)) return;
  for (const auto& [name, ty] : spread.fields()) into.insert_or_assign(name, ty);
}

Checked<TypedExpr> infer_record_mode(Checker& c, const parse::Expr::Object& obj) {
  TypedExpr::Object out{{}, {}, {}, Type(), obj.span};
  RecordFields fields;
  for (const ObjectField& f : obj.fields) {
    if (is_spread(f)) {
      auto spread = infer_expr(c, *f.value);
      if (failed(spread)) return spread;
      merge_spread_fields(fields, std::get<TypedExpr>(spread).ty());
      out.spreads.push_back(std::get<TypedExpr>(std::move(spread)));
      continue;
    }
    // The value is inferred before the key's form is tested, so an error in the value is reported
    // ahead of an untyped key.
    auto value = infer_value(c, *f.value, kFieldStream);
    if (failed(value)) return value;
    ObjectKey key = classify_object_key(f);
    if (key.form != ObjectKey::Form::Quoted) return untyped_key_error(f);
    // The type has to be read before the value is moved into the node below. A repeated name
    // leaves one field type, the last, but both values in the node.
    fields.insert_or_assign(key.text, std::get<TypedExpr>(value).ty());
    out.fields.emplace_back(std::move(key.text), std::get<TypedExpr>(std::move(value)));
  }
  out.ty = Type::record(std::move(fields));
  return TypedExpr(std::move(out));
}

// The decimal text of a key becomes the field name in the node. classify picks this mode only
// after seeing an integer key, so join_types gets at least one type here.
Checked<TypedExpr> infer_integer_map(Checker& c, const parse::Expr::Object& obj) {
  TypedExpr::Object out{{}, {}, {}, Type(), obj.span};
  TypeList values;
  for (const ObjectField& f : obj.fields) {
    if (is_spread(f))
      return Diagnostic::error("spread syntax is not supported in integer-keyed map literals", obj.span);
    ObjectKey key = classify_object_key(f);
    if (key.form != ObjectKey::Form::Integer)
      return Diagnostic::error("integer-keyed map literals must use integer literal keys", f.key->span());
    auto value = infer_value(c, *f.value, kMapStream);
    if (failed(value)) return value;
    values.push_back(std::get<TypedExpr>(value).ty());
    out.fields.emplace_back(std::move(key.text), std::get<TypedExpr>(std::move(value)));
  }
  out.ty = Type::map(Type::int32(), join_types(values));
  return TypedExpr(std::move(out));
}

// What a spread adds to the value type of a computed-key map.
void add_spread_values(TypeList& values, const Type& spread) {
  // A map gives its value type. A record gives one type, the join of its fields, so {a: Int32, b:
  // Int64} adds a single item to values; an empty record or any other type adds none.
  if (spread.is(TypeKind::Map)) {
    values.push_back(spread.value());
    return;
  }
  if (!spread.is(TypeKind::Record) || spread.fields().empty()) return;
  TypeList fields;
  for (const auto& [name, ty] : spread.fields()) fields.push_back(ty);
  values.push_back(join_types(fields));
}

Checked<TypedExpr> infer_computed_map(Checker& c, const parse::Expr::Object& obj) {
  TypedExpr::Object out{{}, {}, {}, Type(), obj.span};
  TypeList values;
  for (const ObjectField& f : obj.fields) {
    if (is_spread(f)) {
      auto spread = infer_expr(c, *f.value);
      if (failed(spread)) return spread;
      add_spread_values(values, std::get<TypedExpr>(spread).ty());
      out.spreads.push_back(std::get<TypedExpr>(std::move(spread)));
      continue;
    }
    auto value = infer_value(c, *f.value, kFieldStream);
    if (failed(value)) return value;
    values.push_back(std::get<TypedExpr>(value).ty());
    ObjectKey key = classify_object_key(f);
    // A quoted name is known now and goes into fields; other keys are expressions whose value is
    // known at run time, so they are typed and go into entries.
    if (key.form == ObjectKey::Form::Quoted) {
      out.fields.emplace_back(std::move(key.text), std::get<TypedExpr>(std::move(value)));
      continue;
    }
    auto typed_key = infer_expr(c, *key.expr);
    if (failed(typed_key)) return typed_key;
    out.entries.emplace_back(std::get<TypedExpr>(std::move(typed_key)), std::get<TypedExpr>(std::move(value)));
  }
  out.ty = Type::map(Type::string(), join_types(values));
  return TypedExpr(std::move(out));
}

}  // namespace

Checked<TypedExpr> infer_object_literal(Checker& c, const parse::Expr::Object& obj) {
  Classified kind = classify(obj.fields);
  if (kind.mixed) return Diagnostic::error(kMixedKeys, obj.span);
  // Entries are not in tail position even when the literal is. The builders return failures as
  // values, so the restore below is reached on errors too.
  bool saved_tail = c.tail_position;
  c.tail_position = false;
  Checked<TypedExpr> result = kind.mode == Mode::IntegerMap    ? infer_integer_map(c, obj)
                              : kind.mode == Mode::ComputedMap ? infer_computed_map(c, obj)
                                                               : infer_record_mode(c, obj);
  c.tail_position = saved_tail;
  return result;
}

}  // namespace kiv::check
