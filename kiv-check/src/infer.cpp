/*
 * Learns what type variables stand for by walking a parameter type and an argument type side by
 * side, then rewrites types with what was learnt. infer_type_args fills a map that the caller
 * owns, and substitute_type_vars only reads it. Substitution works from the innermost parts
 * outwards and tells change by node identity: when a part comes back as the same node, the type
 * around it can usually be handed back as it is.
 */
#include "infer.hpp"

#include <algorithm>
#include <optional>

#include "unions.hpp"

namespace kiv::check {

namespace {

bool is_sequence(const Type& t) { return t.is(TypeKind::Array) || t.is(TypeKind::Iterator); }

}  // namespace

void infer_type_args(const Type& p, const Type& a, TypeVarBindings& bindings) {
  switch (p.kind()) {
    case TypeKind::TypeVar:
      // A later match overwrites an earlier one: (T, T) against (Int32, String) leaves T as
      // String. AnyVal also arrives under this kind and must not become a binding.
      if (!p.is_any_val()) bindings.insert_or_assign(p.var_id(), a);
      return;
    case TypeKind::Array:
    case TypeKind::Iterator:
      if (is_sequence(a)) {
        infer_type_args(p.inner(), a.inner(), bindings);
      } else if (a.is(TypeKind::Tuple)) {
        // Elements are matched in order, so for Array<T> the last one decides T, and an empty
        // tuple binds nothing.
        for (const Type& e : a.items()) infer_type_args(p.inner(), e, bindings);
      } else if (a.is_any_val()) {
        // AnyVal is passed down as it is, so Array<Array<T>> against it still binds T to AnyVal.
        infer_type_args(p.inner(), a, bindings);
      }
      return;
    case TypeKind::Tuple:
      if (a.is(TypeKind::Tuple)) {
        std::size_t n = std::min(p.items().size(), a.items().size());
        for (std::size_t i = 0; i < n; ++i) infer_type_args(p.items()[i], a.items()[i], bindings);
      }
      return;
    case TypeKind::Record:
      if (a.is(TypeKind::Record)) {
        for (const auto& [name, field] : p.fields())
          if (const Type* other = a.fields().find(name)) infer_type_args(field, *other, bindings);
      }
      return;
    case TypeKind::Map:
      if (a.is(TypeKind::Map)) {
        infer_type_args(p.key(), a.key(), bindings);
        infer_type_args(p.value(), a.value(), bindings);
      }
      return;
    case TypeKind::Union:
      // Each member meets the whole argument, not a matching piece of it: T | Null against String
      // | Null binds T to String | Null.
      for (const Type& m : p.items()) infer_type_args(m, a, bindings);
      return;
    case TypeKind::Function:
      if (a.is(TypeKind::Function)) {
        std::size_t n = std::min(p.items().size(), a.items().size());
        for (std::size_t i = 0; i < n; ++i) infer_type_args(p.items()[i], a.items()[i], bindings);
        // The return type goes last, so it wins for a variable used in both places: (T) => T
        // against (Int32) => String leaves T as String.
        infer_type_args(p.ret(), a.ret(), bindings);
      }
      return;
    case TypeKind::Shared:
    case TypeKind::Stream:
    case TypeKind::Promise:
      if (a.kind() == p.kind()) infer_type_args(p.inner(), a.inner(), bindings);
      return;
    default: return;
  }
}

namespace {

bool same_node(const Type& a, const Type& b) { return a.node() == b.node(); }

// The list with each part substituted, or nothing when no part changed: an
// unchanged list allocates nothing.
std::optional<TypeList> substitute_list(const TypeList& parts, const TypeVarBindings& bindings) {
  std::optional<TypeList> out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    Type part = substitute_type_vars(parts[i], bindings);
    // Nothing is copied before the first change. For [Int32, T, String] with T bound, the copy
    // starts at index 1 by taking Int32, and from then on each part is appended, changed or not.
    if (!out && !same_node(part, parts[i])) {
      out.emplace();
      out->reserve(parts.size());
      out->assign(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (out) out->push_back(std::move(part));
  }
  return out;
}

// The same for a record's fields, in their order.
std::optional<RecordFields> substitute_fields(const RecordFields& fields, const TypeVarBindings& bindings) {
  std::optional<RecordFields> out;
  std::size_t done = 0;
  for (const auto& [name, field] : fields) {
    Type part = substitute_type_vars(field, bindings);
    if (!out && !same_node(part, field)) {
      out.emplace();
      std::size_t copied = 0;
      for (const auto& [earlier, kept] : fields) {
        // `done` counts the fields before the current one, so exactly those are copied.
        if (copied++ == done) break;
        out->insert_or_assign(earlier, kept);
      }
    }
    if (out) out->insert_or_assign(name, std::move(part));
    ++done;
  }
  return out;
}

Type wrap_like(const Type& t, Type inner) {
  switch (t.kind()) {
    case TypeKind::Array: return Type::array(std::move(inner));
    case TypeKind::Iterator: return Type::iterator(std::move(inner));
    case TypeKind::Shared: return Type::shared(std::move(inner));
    case TypeKind::Stream: return Type::stream(std::move(inner));
    // The one caller passes only the five kinds with a single inner type, which leaves Promise
    // here.
    default: return Type::promise(std::move(inner));
  }
}

}  // namespace

// A part that no binding changes is the same node, and so is every type built
// only of such parts: most types a call meets name no bound variable, and
// rebuilding each of them was most of the cost of a call. Unions are built
// again through make_union and maps lose their names, as they always have.
Type substitute_type_vars(const Type& t, const TypeVarBindings& bindings) {
  switch (t.kind()) {
    case TypeKind::TypeVar: {
      auto it = bindings.find(t.var_id());
      return it == bindings.end() ? t : it->second;
    }
    case TypeKind::Array:
    case TypeKind::Iterator:
    case TypeKind::Shared:
    case TypeKind::Stream:
    case TypeKind::Promise: {
      Type inner = substitute_type_vars(t.inner(), bindings);
      return same_node(inner, t.inner()) ? t : wrap_like(t, std::move(inner));
    }
    case TypeKind::Tuple: {
      std::optional<TypeList> items = substitute_list(t.items(), bindings);
      return items ? Type::tuple(std::move(*items)) : t;
    }
    case TypeKind::Record: {
      std::optional<RecordFields> fields = substitute_fields(t.fields(), bindings);
      return fields ? Type::record(std::move(*fields), t.name(), t.declared(), t.sealed()) : t;
    }
    case TypeKind::Map:
      // No node check here: the map is built anew even when neither part changed.
      return Type::map(substitute_type_vars(t.key(), bindings), substitute_type_vars(t.value(), bindings));
    case TypeKind::Union: {
      std::optional<TypeList> items = substitute_list(t.items(), bindings);
      // Substituting can make members equal, as in T | Int32 with T bound to Int32, so the list
      // goes through make_union.
      return make_union(items ? std::move(*items) : t.items());
    }
    case TypeKind::Function: {
      std::optional<TypeList> params = substitute_list(t.items(), bindings);
      Type ret = substitute_type_vars(t.ret(), bindings);
      if (!params && same_node(ret, t.ret())) return t;
      return Type::function(params ? std::move(*params) : t.items(), std::move(ret), t.type_params(), t.required());
    }
    default: return t;
  }
}

}  // namespace kiv::check
