/*
 * Types an index read such as `a[i]`. infer_index types the object and the key, answers from a
 * narrowing fact for that path if there is one, and otherwise lets read_type choose the rule by
 * the kind of the object's type. An object of alias type is resolved first and goes through
 * infer_index_resolved, which reaches the same rules with `resolved` set; a few of them answer
 * differently then. Map and union reads include `Null` in their result, whereas an array read
 * gives the bare element type.
 */
#include <algorithm>
#include <unordered_set>

#include "check.hpp"
#include "suggest.hpp"
#include "unions.hpp"
#include "widen.hpp"
#include "index_rules.hpp"

namespace kiv::check {

// Looks at direct union members only. A plain `Null` type gives false, so callers that care must
// test for it separately.
bool has_null_member(const Type& t) {
  return t.is(TypeKind::Union) &&
         std::any_of(t.items().begin(), t.items().end(), [](const Type& m) { return m.is(TypeKind::Null); });
}

namespace {
// A type variable is let through because its type may still turn out to be a string.
bool is_string_like_key(const Type& t) {
  return t.is(TypeKind::String) || t.is(TypeKind::StringLiteral) || t.is(TypeKind::TypeVar);
}
}  // namespace

// A map is either integer-keyed or treated as string-keyed, and a type variable fits both. An
// integer-keyed map therefore refuses a `String` key, and a string-keyed one refuses an integer.
bool map_accepts_key(const Type& map, const Type& key) {
  if (map.key().is_integer()) return key.is_integer() || key.is(TypeKind::TypeVar);
  return is_string_like_key(key);
}

Diagnostic keyed_by_error(const Type& map, const Type& key, Span span) {
  return Diagnostic::error(
      fill_message("a `{}` is keyed by `{}`, but the key is `{}`", {map.str(), map.key().str(), key.str()}), span);
}

// Pushed as a warning and not returned, so typing goes on; record_read then gives the read the
// type `Null`.
void warn_unknown_field(Checker& c, const std::string& key, const RecordFields& fields, Span span) {
  Diagnostic d = Diagnostic::warning(fill_message("field \"{}\" does not exist on this object type", {key}), span);
  if (auto near = suggest_field(key, fields, 3))
    d = std::move(d).with_hint(fill_message("did you mean \"{}\"?", {*near}));
  c.diagnostics.push_back(std::move(d));
}

namespace {

const char* kNullIndex = "array index may be `Null`";
const char* kNullIndexHint =
    "an array index must be a non-null integer — narrow it first, e.g. `arr[i ?? 0]` or guard with "
    "`if i != null then arr[i] …`";

Diagnostic cannot_index_error(const Type& object, const Type& key, Span span) {
  std::string key_text = key.is(TypeKind::TypeVar) ? std::string("a dynamically-typed key")
                                                   : fill_message("a key of type `{}`", {key.str()});
  return Diagnostic::error(fill_message("cannot index into `{}` with {}", {object.str(), key_text}), span);
}

// Points into the index node, so the result is valid only while that node lives and is not moved
// from. A null result means the key is not an integer literal.
const int64_t* int_literal_index(const TypedExpr& index) {
  const auto* lit = index.as<TypedExpr::IntLit>();
  return lit ? &lit->value : nullptr;
}

const std::string* string_literal_index(const TypedExpr& index) {
  const auto* lit = index.as<TypedExpr::StringLit>();
  return lit ? &lit->value : nullptr;
}

// The cast to unsigned turns a negative literal into a huge number, so one comparison covers both
// ends. For a tuple of `Int` and `String`, index 1 gives `String`, while 2 and -1 give `Null`. A
// key that is not a literal gives the join of the slots, with no `Null` added.
Type tuple_slot(const Type& tuple, const TypedExpr& index) {
  const TypeList& items = tuple.items();
  if (const int64_t* v = int_literal_index(index))
    return static_cast<uint64_t>(*v) < items.size() ? items[static_cast<std::size_t>(*v)] : Type::null();
  return join_types(items);
}

// Used where the key is not pinned down: it may hit any field or miss them all. A record with `a:
// Int` and `b: String` gives `Int | String | Null`.
Type all_fields_or_null(const Type& record) {
  TypeList types;
  for (const auto& [name, field] : record.fields()) types.push_back(field);
  types.push_back(Type::null());
  return make_union(std::move(types));
}

// The read of one union member that stands alone beside `Null`.
Type single_member_slot(Checker& c, const Type& member, const TypedExpr& index, bool resolved) {
  if (member.is(TypeKind::Array)) return member.inner();
  if (member.is(TypeKind::Record)) {
    if (const std::string* k = string_literal_index(index)) {
      const Type* f = member.fields().find(*k);
      return f ? *f : Type::null();
    }
    return all_fields_or_null(member);
  }
  // Tuples and maps are read by their own rule only on the direct route; after alias resolution
  // they end in the fresh type variable below.
  if (!resolved && member.is(TypeKind::Tuple)) return tuple_slot(member, index);
  if (!resolved && member.is(TypeKind::Map)) return member.value();
  return c.env.fresh_type_var();
}

// Sets the null members aside, reads what remains and adds `Null` back at the end, so `Array<Int>
// | Null` reads as `Int | Null`.
Type union_read(Checker& c, const Type& u, const TypedExpr& index, bool resolved) {
  TypeList members;
  for (const Type& m : non_null_members(u.items())) {
    if (!resolved) {
      members.push_back(m);
      continue;
    }
    // A member that cannot be resolved stays in the list as written.
    auto r = resolve_alias_chain(c, m);
    members.push_back(r ? *r : m);
  }
  if (members.empty()) return Type::null();
  Type slot;
  if (members.size() == 1) {
    slot = single_member_slot(c, members.front(), index, resolved);
  } else {
    // With several members, only records that have the literal key contribute. `{ a: Int } | { a:
    // String }` read at "a" gives `Int | String | Null`; a key that is no literal, or is found
    // nowhere, gives a fresh type variable beside `Null`.
    TypeList collected;
    if (const std::string* k = string_literal_index(index))
      for (const Type& m : members)
        if (m.is(TypeKind::Record))
          if (const Type* f = m.fields().find(*k)) collected.push_back(*f);
    slot = collected.empty() ? c.env.fresh_type_var() : make_union(std::move(collected));
  }
  return make_union({slot, Type::null()});
}

Type record_read(Checker& c, const Type& record, const TypedExpr& index, Span span, bool resolved) {
  // With no fields listed there is nothing to check the key against, so the read is left open and
  // raises no warning.
  if (record.fields().empty()) return c.env.fresh_type_var();
  if (const std::string* k = string_literal_index(index)) {
    if (const Type* f = record.fields().find(*k)) return *f;
    warn_unknown_field(c, *k, record.fields(), span);
    return Type::null();
  }
  // Fields are stored by text, so `r[0]` looks for a field named "0". A miss gives `Null` without
  // a warning. On the resolved route the key's type decides instead.
  if (const int64_t* v = int_literal_index(index); v && !resolved) {
    const Type* f = record.fields().find(std::to_string(*v));
    return f ? *f : Type::null();
  }
  return index_record_by_key_type(c, record, index.ty());
}

// ---- user type names that do not resolve here ----

std::optional<std::string> unresolved_hint(const std::string& name, const std::optional<std::string>& text,
                                           bool generic, bool index_signature, const Type& key) {
  // The cases run from the most specific advice to the least, and the first match wins.
  if (generic) return fill_message("`{}` is a generic type — provide type arguments to index into it", {name});
  if (index_signature && !text)
    return fill_message(
        "`{}` is declared as a map but not yet resolved — move the type declaration above its first use", {name});
  // The case above has already dealt with a missing text, so dereferencing it here is valid.
  if (index_signature) return fill_message("`{}` = {} — move this type declaration above its first use", {name, *text});
  if (text && is_string_like_key(key))
    return fill_message("`{}` = {} — to index dynamically, change to a map: `{ String: <ValueType> }`", {name, *text});
  if (text) return fill_message("`{}` = {}", {name, *text});
  if (is_string_like_key(key))
    return std::string("to index dynamically, change the type to a map: `{ String: <ValueType> }`");
  return std::nullopt;
}

Diagnostic unresolved_name_error(const Checker& c, const std::string& name, const Type& key, Span span) {
  const TypeDeclEntry* entry = c.env.lookup_type_decl(name);
  std::optional<std::string> text = entry ? declared_type_text(name, c, *entry) : std::nullopt;
  bool generic = entry && !entry->type_params.empty();
  // The declaration as written shows whether the name is a map even when its type is not resolved
  // yet, and that selects the wording of both error and hint.
  const parse::TypeExpr* written = c.written_type_decl(name);
  bool index_signature = written && written->is<parse::TypeExpr::IndexSignature>();
  Diagnostic d =
      Diagnostic::error(fill_message(index_signature ? "`{}` is not yet resolved at this point"
                                                     : "`{}` is a fixed-shape record and cannot be indexed dynamically",
                                     {name}),
                        span);
  if (auto hint = unresolved_hint(name, text, generic, index_signature, key))
    d = std::move(d).with_hint(std::move(*hint));
  return d;
}

// Steps shared by a read of the written object and of its resolved type.
Checked<Type> read_type(Checker& c, const Type& object, const TypedExpr& index, Span span, bool resolved) {
  Type key = index.ty();
  // Comes before the switch because the array case never looks at the key. Both a plain `Null` key
  // and a union such as `Int | Null` are refused.
  if ((object.is(TypeKind::Array) || object.is(TypeKind::Tuple)) && (key.is(TypeKind::Null) || has_null_member(key)))
    return Diagnostic::error(kNullIndex, span).with_hint(kNullIndexHint);
  switch (object.kind()) {
    case TypeKind::Null: return Type::null();
    case TypeKind::Array: return object.inner();
    case TypeKind::Tuple: return tuple_slot(object, index);
    case TypeKind::Record: return record_read(c, object, index, span, resolved);
    case TypeKind::Map:
      if (!map_accepts_key(object, key)) return keyed_by_error(object, key, span);
      // The key may be absent at run time, so `Null` is part of the result.
      return make_union({object.value(), Type::null()});
    case TypeKind::Union: return union_read(c, object, index, resolved);
    case TypeKind::TypeVar: return c.env.fresh_type_var();
    default: return cannot_index_error(object, key, span);
  }
}

TypedExpr index_node(Type ty, TypedExpr object, TypedExpr index, Span span) {
  return TypedExpr(
      TypedExpr::Index{std::move(ty), Box<TypedExpr>(std::move(object)), Box<TypedExpr>(std::move(index)), span});
}

// Finds the fact recorded for this path, or null when the object or the key is not a path that can
// be narrowed. The result points into path_narrowings and is valid only until that list changes.
const Type* narrowed_read(const Checker& c, const parse::Expr::Index& e) {
  if (c.path_narrowings.empty()) return nullptr;
  auto base = narrow_path_chain(*e.object);
  if (!base) return nullptr;
  auto key = narrow_path(*e.index);
  if (!key) return nullptr;
  NarrowPath path = NarrowPath::index(std::move(*base), std::move(*key));
  // Searched from the back so that the newest fact, from the innermost condition, wins over an
  // older one for the same path.
  for (auto it = c.path_narrowings.rbegin(); it != c.path_narrowings.rend(); ++it)
    if (narrow_path_eq(it->first, path)) return &it->second;
  return nullptr;
}

}  // namespace

Checked<TypedExpr> infer_index(Checker& c, const parse::Expr::Index& e) {
  auto object = infer_expr(c, *e.object);
  if (failed(object)) return object;
  auto index = infer_expr(c, *e.index);
  if (failed(index)) return index;
  TypedExpr& obj = std::get<TypedExpr>(object);
  TypedExpr& idx = std::get<TypedExpr>(index);
  // Object and key are typed first because the node needs both and their errors must still
  // surface. A fact then bypasses read_type and its key checks.
  if (const Type* fact = narrowed_read(c, e)) return index_node(*fact, std::move(obj), std::move(idx), e.span);
  Type object_ty = obj.ty();
  if (object_ty.is(TypeKind::Alias)) {
    if (auto target = resolve_alias_chain(c, object_ty))
      return infer_index_resolved(c, std::move(obj), std::move(idx), *target, e.span);
    return unresolved_name_error(c, object_ty.text(), idx.ty(), e.span);
  }
  auto ty = read_type(c, object_ty, idx, e.span, false);
  if (failed(ty)) return std::get<Diagnostic>(std::move(ty));
  return index_node(std::get<Type>(std::move(ty)), std::move(obj), std::move(idx), e.span);
}

// `target` only decides the type of the read; the node keeps the object as it was typed, alias
// included.
Checked<TypedExpr> infer_index_resolved(Checker& c, TypedExpr object, TypedExpr index, const Type& target, Span span) {
  auto ty = read_type(c, target, index, span, true);
  if (failed(ty)) return std::get<Diagnostic>(std::move(ty));
  return index_node(std::get<Type>(std::move(ty)), std::move(object), std::move(index), span);
}

// Uses the key's type when its value is unknown. For fields `a: Int`, `b: String` and `c: Bool`, a
// key of type `"a" | "b"` gives `Int | String`. If even one possible key is not a field, the
// result widens to all field types and `Null`.
Type index_record_by_key_type(Checker& c, const Type& record, const Type& key) {
  const RecordFields& fields = record.fields();
  // The emptiness test matters: all_of is true for an empty list, which would produce a union of
  // nothing.
  if (auto keys = string_literal_keys(c, key); keys && !keys->empty()) {
    bool all = std::all_of(keys->begin(), keys->end(), [&](const std::string& k) { return fields.contains(k); });
    if (all) return make_union(field_types_of_keys(fields, *keys));
  }
  if (auto keys = int_literal_keys(c, key); keys && !keys->empty()) {
    std::vector<std::string> names;
    for (int64_t v : *keys) names.push_back(std::to_string(v));
    bool all = std::all_of(names.begin(), names.end(), [&](const std::string& k) { return fields.contains(k); });
    if (all) return make_union(field_types_of_keys(fields, names));
  }
  return all_fields_or_null(record);
}

// Follows aliases until a type that is not one, and returns other types unchanged. An undeclared
// name, a generic declaration or a cycle gives an empty optional.
std::optional<Type> resolve_alias_chain(const Checker& c, const Type& ty) {
  if (!ty.is(TypeKind::Alias)) return ty;
  std::unordered_set<std::string> seen;
  Type current = ty;
  while (current.is(TypeKind::Alias)) {
    // With `A = B` and `B = A`, the second visit to A fails to insert and ends a loop that would
    // otherwise run forever.
    if (!seen.insert(current.text()).second) return std::nullopt;
    const TypeDeclEntry* entry = c.env.lookup_type_decl(current.text());
    // A generic declaration needs type arguments, and the alias name alone supplies none.
    if (!entry || !entry->type_params.empty()) return std::nullopt;
    current = entry->ty;
  }
  return current;
}

}  // namespace kiv::check
