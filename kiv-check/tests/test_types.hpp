/*
 * Lets test tables write nested types in one line by wrapping the factories of types.hpp.
 */
#pragma once

// Short builders for types in test tables.

#include <initializer_list>
#include <utility>

#include "kiv/check/types.hpp"

namespace kiv::check::testing {

inline RecordFields fields(std::initializer_list<std::pair<const char*, Type>> list) {
  RecordFields out;
  // Fields keep the order of the list, which str() shows; a repeated key takes the later type.
  for (const auto& [k, v] : list) out.insert_or_assign(k, v);
  return out;
}
inline Type rec(std::initializer_list<std::pair<const char*, Type>> list) { return Type::record(fields(list)); }
inline Type uni(TypeList members) { return Type::union_of(std::move(members)); }
// All parameters are required; use Type::function for optional ones.
inline Type fn(TypeList params, Type ret) { return function_type(std::move(params), std::move(ret)); }
inline Type arr(Type t) { return Type::array(std::move(t)); }
inline Type lit(const char* s) { return Type::string_literal(s); }
inline Type ilit(int64_t v) { return Type::int_literal(v); }
inline Type var(uint32_t id) { return Type::type_var(id); }

}  // namespace kiv::check::testing
