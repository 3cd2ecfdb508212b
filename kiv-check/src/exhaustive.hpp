#pragma once

// Whether the arms of a match cover every value of the scrutinee's type.

#include <cstdint>
#include <vector>

#include "kiv/check/typed.hpp"
#include "kiv/common/diagnostic.hpp"

namespace kiv::check {

std::vector<Diagnostic> check_exhaustive(const Type& scrutinee, const std::vector<TypedMatchArm>& arms, Span span);
std::vector<Diagnostic> check_exhaustive_union(const TypeList& members, const std::vector<TypedMatchArm>& arms,
                                               Span span);
std::vector<int64_t> covered_int_values(const std::vector<TypedMatchArm>& arms);
std::vector<const Type*> uncovered_int_members(const TypeList& members, const std::vector<int64_t>& values);

}  // namespace kiv::check
