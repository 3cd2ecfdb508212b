/*
 * Types an index write, `object[index] = value`. infer_index_assign types the object and the
 * index, finds the slot types the write can reach, and types the value against them. A slot lookup
 * ends in one of three ways: a type the value must fit, nothing when the value is merely inferred,
 * or a diagnostic that stops the check. Once the value passes, the write may leave a path
 * narrowing in the Checker, and declared_path_type supplies the declared type that decides this.
 */
#include <algorithm>

#include "assign.hpp"
#include "check.hpp"
#include "unions.hpp"
#include "index_rules.hpp"

namespace kiv::check {

namespace {

// Assigning into a possibly-absent container is checked as if it were present.
Type container_type(const Type& object) {
  if (!has_null_member(object)) return object;
  TypeList present = non_null_members(object.items());
  if (present.empty()) return Type::null();
  // A lone survivor is returned bare, not as a union of one, so typed_value takes its
  // single-container branch: an array type or Null is checked just like that array type.
  if (present.size() == 1) return present.front();
  return Type::union_of(std::move(present));
}

Diagnostic cannot_assign_error(const Type& container, Span span) {
  return Diagnostic::error(fill_message("Cannot assign into type {}", {container.str()}), span);
}

// The slot a write reaches in one container; nothing when the slot's type is
// open and the value is only inferred.
using Slot = Checked<std::optional<Type>>;

Slot tuple_slot(const Type& tuple, const TypedExpr& index, Span span) {
  const auto* lit = index.as<TypedExpr::IntLit>();
  if (!lit) return std::optional<Type>();
  const TypeList& items = tuple.items();
  // The cast turns a negative value into a huge unsigned one, so -1 fails this test just as index
  // 2 does on a two-item tuple.
  if (static_cast<uint64_t>(lit->value) < items.size())
    return std::optional<Type>(items[static_cast<std::size_t>(lit->value)]);
  // A tuple has no slot past its end to write to.
  return Diagnostic::error(
      fill_message("index {} is out of range for the tuple type {}", {std::to_string(lit->value), tuple.str()}), span);
}

Slot record_slot(Checker& c, const Type& record, const TypedExpr& index, Span span, bool warn) {
  if (record.fields().empty()) return std::optional<Type>();
  std::string key;
  if (const auto* s = index.as<TypedExpr::StringLit>()) {
    key = s->value;
  } else if (const auto* n = index.as<TypedExpr::IntLit>()) {
    key = std::to_string(n->value);
  } else {
    return std::optional<Type>();
  }
  if (const Type* f = record.fields().find(key)) return std::optional<Type>(*f);
  // An unknown field is no error here: the slot stays open, and only a string literal key on a
  // container that is not a union draws a warning.
  if (warn && index.is<TypedExpr::StringLit>()) warn_unknown_field(c, key, record.fields(), span);
  return std::optional<Type>();
}

Slot member_slot(Checker& c, const Type& container, const TypedExpr& index, Span span, bool warn) {
  switch (container.kind()) {
    case TypeKind::Null:
    case TypeKind::TypeVar: return std::optional<Type>();
    case TypeKind::Array: return std::optional<Type>(container.inner());
    case TypeKind::Tuple: return tuple_slot(container, index, span);
    case TypeKind::Record: return record_slot(c, container, index, span, warn);
    case TypeKind::Map:
      if (!map_accepts_key(container, index.ty())) return keyed_by_error(container, index.ty(), span);
      return std::optional<Type>(container.value());
    default: return cannot_assign_error(container, span);
  }
}

// Must list the same kinds that member_slot has a case for. union_slots asks here first, so a
// member that cannot be written into is reported with the whole union's type, where member_slot
// would name that member alone.
bool holds_slots(const Type& t) {
  switch (t.kind()) {
    case TypeKind::Null:
    case TypeKind::TypeVar:
    case TypeKind::Array:
    case TypeKind::Tuple:
    case TypeKind::Record:
    case TypeKind::Map: return true;
    default: return false;
  }
}

// Which member a union container holds is unknown, so the value must fit the slot of each.
Checked<TypeList> union_slots(Checker& c, const Type& container, const TypedExpr& index, Span span) {
  TypeList slots;
  for (const Type& m : container.items()) {
    if (m.is(TypeKind::Null)) continue;
    if (!holds_slots(m)) return cannot_assign_error(container, span);
    // Warnings are off because a field missing from one member may exist in another. For a union
    // of one record with field `a` and one with only field `b`, key "a" yields a single slot, the
    // type of `a`.
    Slot s = member_slot(c, m, index, span, false);
    if (failed(s)) return std::get<Diagnostic>(std::move(s));
    if (auto& slot = std::get<std::optional<Type>>(s)) slots.push_back(*slot);
  }
  return slots;
}

Checked<TypedExpr> value_against_slots(Checker& c, const parse::Expr& value, const TypeList& slots) {
  if (slots.empty()) return infer_expr(c, value);
  bool same = std::all_of(slots.begin(), slots.end(), [&](const Type& s) { return s.eq(slots.front()); });
  // With one common slot type the value is checked against it as its expected type. When the slots
  // differ there is no single expected type, so the value is inferred once and compared with each
  // slot in turn.
  if (same) return check_expr(c, value, slots.front());
  auto typed = infer_expr(c, value);
  if (failed(typed)) return typed;
  Type got = std::get<TypedExpr>(typed).ty();
  for (const Type& slot : slots) {
    unsigned depth = 0;
    if (is_assignable(got, slot, &c.env, c.stdlib_mode, depth)) continue;
    std::string message = fill_message("Expected type {}, got {}", {slot.str(), got.str()});
    if (auto detail = mismatch_detail(c, got, slot)) message += *detail;
    return Diagnostic::error(std::move(message), value.span());
  }
  return typed;
}

Checked<TypedExpr> typed_value(Checker& c, const Type& container, const TypedExpr& index,
                               const parse::Expr::IndexAssign& e) {
  if (container.is(TypeKind::Union)) {
    auto slots = union_slots(c, container, index, e.span);
    if (failed(slots)) return std::get<Diagnostic>(std::move(slots));
    return value_against_slots(c, *e.value, std::get<TypeList>(slots));
  }
  Slot slot = member_slot(c, container, index, e.span, true);
  if (failed(slot)) return std::get<Diagnostic>(std::move(slot));
  const auto& s = std::get<std::optional<Type>>(slot);
  return s ? check_expr(c, *e.value, *s) : infer_expr(c, *e.value);
}

// A slot declared `T | Null` holds a T once a present value is written to it.
void record_written_fact(Checker& c, const parse::Expr::IndexAssign& e, const Type& value) {
  auto base = narrow_path_chain(*e.object);
  if (!base) return;
  auto key = narrow_path(*e.index);
  if (!key) return;
  NarrowPath path = NarrowPath::index(std::move(*base), std::move(*key));
  auto declared = declared_path_type(c, path);
  if (!declared || !has_null_member(*declared)) return;
  TypeList present = non_null_members(declared->items());
  if (present.empty()) return;
  Type narrowed = make_union(std::move(present));
  // Only a slot with one present member is recorded: `Int32 | Null` leaves Int32, while `Int32 |
  // String | Null` still leaves a union and records nothing. The stored type comes from the
  // declaration, not from the value.
  if (narrowed.is(TypeKind::Union)) return;
  if (value.is(TypeKind::Null) || has_null_member(value)) return;
  c.path_narrowings.emplace_back(std::move(path), std::move(narrowed));
}

}  // namespace

Checked<TypedExpr> infer_index_assign(Checker& c, const parse::Expr::IndexAssign& e) {
  auto object = infer_expr(c, *e.object);
  if (failed(object)) return object;
  auto index = infer_expr(c, *e.index);
  if (failed(index)) return index;
  // The order matters. The object and the index are typed while earlier facts still stand, the
  // facts under the written root are dropped next, and the new fact is recorded last so that this
  // step cannot erase it.
  if (auto root = assign_root_name(*e.object)) forget_path_narrowings(c, *root);
  Type container = container_type(std::get<TypedExpr>(object).ty());
  auto value = typed_value(c, container, std::get<TypedExpr>(index), e);
  if (failed(value)) return value;
  TypedExpr& v = std::get<TypedExpr>(value);
  record_written_fact(c, e, v.ty());
  return TypedExpr(TypedExpr::IndexAssign{std::move(container), Box<TypedExpr>(std::get<TypedExpr>(std::move(object))),
                                          Box<TypedExpr>(std::get<TypedExpr>(std::move(index))),
                                          Box<TypedExpr>(std::move(v)), e.span});
}

// Walks a path from its root variable outwards, one key at a time. An unknown variable or record
// field gives nothing, and so does a parent that is still a union once aliases are resolved.
std::optional<Type> declared_path_type(const Checker& c, const NarrowPath& path) {
  if (path.is_var()) {
    const Binding* b = c.env.lookup(path.var);
    if (!b) return std::nullopt;
    // A narrowing shadow keeps the declared type aside; that is the slot's type.
    return b->original ? *b->original : b->ty;
  }
  auto parent = declared_path_type(c, *path.base);
  if (!parent) return std::nullopt;
  if (auto resolved = resolve_alias_chain(c, *parent)) parent = std::move(resolved);
  switch (parent->kind()) {
    case TypeKind::Array: return parent->inner();
    // A key may be absent from a map, so its slot counts as nullable. Writing an Int32 into a map
    // of Int32 values therefore records Int32 for that key, even though the declaration has no
    // Null in it.
    case TypeKind::Map: return make_union({parent->value(), Type::null()});
    case TypeKind::Record:
      if (path.key->kind != NarrowKey::Kind::Str) return std::nullopt;
      if (const Type* f = parent->fields().find(path.key->text)) return *f;
      return std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace kiv::check
