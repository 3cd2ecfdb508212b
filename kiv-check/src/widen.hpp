#pragma once

// Common types of operands and branches, and the range check of integer literals.

#include <cstdint>
#include <optional>

#include "kiv/check/types.hpp"
#include "kiv/common/diagnostic.hpp"

namespace kiv::check {

std::optional<Type> numeric_join(const Type& a, const Type& b);
Type join_types(const TypeList& types);
std::optional<Diagnostic> check_literal_range(int64_t value, const Type& target, Span span);
// Drops `Never[]` (the empty array literal) when some other type is present.
TypeList drop_empty_arrays(const TypeList& types);
// A joined Function gets the combined bound-variable lists of the branches.
Type join_function_type_params(const Type& joined, const TypeList& branches);

}  // namespace kiv::check
