#pragma once

// The parameter machinery every function literal goes through.

#include <cstdint>
#include <vector>

#include "check.hpp"

namespace kiv::check {

// A parameter or result annotation in which `Number` may stand anywhere in the annotation's own structure.
Checked<Type> resolve_param_type(Checker& checker, const parse::TypeExpr& ty);

// Binds the names of a record or array parameter pattern and appends the statements the body runs first.
void destructure_param(Checker& checker, const parse::Pattern& pattern, uint64_t source_id, const Type& source_ty,
                       Span span, std::vector<TypedStmt>& out);

}  // namespace kiv::check
