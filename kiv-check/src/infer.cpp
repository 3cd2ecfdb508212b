#include "infer.hpp"

#include <algorithm>

#include "unions.hpp"

namespace kiv::check {

namespace {

bool is_sequence(const Type& t) { return t.is(TypeKind::Array) || t.is(TypeKind::Iterator); }

}  // namespace

void infer_type_args(const Type& p, const Type& a, TypeVarBindings& bindings) {
  switch (p.kind()) {
    case TypeKind::TypeVar:
      if (!p.is_any_val()) bindings.insert_or_assign(p.var_id(), a);
      return;
    case TypeKind::Array:
    case TypeKind::Iterator:
      if (is_sequence(a)) {
        infer_type_args(p.inner(), a.inner(), bindings);
      } else if (a.is(TypeKind::Tuple)) {
        for (const Type& e : a.items()) infer_type_args(p.inner(), e, bindings);
      } else if (a.is_any_val()) {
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
      for (const Type& m : p.items()) infer_type_args(m, a, bindings);
      return;
    case TypeKind::Function:
      if (a.is(TypeKind::Function)) {
        std::size_t n = std::min(p.items().size(), a.items().size());
        for (std::size_t i = 0; i < n; ++i) infer_type_args(p.items()[i], a.items()[i], bindings);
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

Type substitute_type_vars(const Type& t, const TypeVarBindings& bindings) {
  auto all = [&](const TypeList& ts) {
    TypeList out;
    out.reserve(ts.size());
    for (const Type& x : ts) out.push_back(substitute_type_vars(x, bindings));
    return out;
  };
  switch (t.kind()) {
    case TypeKind::TypeVar: {
      auto it = bindings.find(t.var_id());
      return it == bindings.end() ? t : it->second;
    }
    case TypeKind::Array: return Type::array(substitute_type_vars(t.inner(), bindings));
    case TypeKind::Iterator: return Type::iterator(substitute_type_vars(t.inner(), bindings));
    case TypeKind::Shared: return Type::shared(substitute_type_vars(t.inner(), bindings));
    case TypeKind::Stream: return Type::stream(substitute_type_vars(t.inner(), bindings));
    case TypeKind::Promise: return Type::promise(substitute_type_vars(t.inner(), bindings));
    case TypeKind::Tuple: return Type::tuple(all(t.items()));
    case TypeKind::Record: {
      RecordFields fields;
      for (const auto& [name, field] : t.fields()) fields.insert_or_assign(name, substitute_type_vars(field, bindings));
      return Type::record(std::move(fields), t.name(), t.declared(), t.sealed());
    }
    case TypeKind::Map:
      return Type::map(substitute_type_vars(t.key(), bindings), substitute_type_vars(t.value(), bindings));
    case TypeKind::Union: return make_union(all(t.items()));
    case TypeKind::Function:
      return Type::function(all(t.items()), substitute_type_vars(t.ret(), bindings), t.type_params(), t.required());
    default: return t;
  }
}

}  // namespace kiv::check
