#pragma once

// Binding a generic signature's type variables from argument types, and
// applying such bindings.

#include <cstdint>
#include <unordered_map>

#include "kiv/check/types.hpp"

namespace kiv::check {

using TypeVarBindings = std::unordered_map<uint32_t, Type>;

// Walks the parameter and argument types together; shapes that do not match bind nothing.
void infer_type_args(const Type& param, const Type& arg, TypeVarBindings& bindings);

// One pass: a bound variable becomes a copy of its binding, which is not
// substituted again, so a variable bound to itself or in a cycle cannot loop.
Type substitute_type_vars(const Type& t, const TypeVarBindings& bindings);

}  // namespace kiv::check
