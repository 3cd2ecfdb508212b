#pragma once

// The checker's one subtyping relation and the explanation of its failures.

#include <string>
#include <vector>

#include "kiv/check/types.hpp"

namespace kiv::check {

class Env;

bool numeric_widens(const Type& source, const Type& target);

// Whether a value of `source` may stand where `target` is expected. `env`
// (optional) expands aliases; `depth` counts expansions in progress and is
// shared by one question's recursion (callers start it at 0).
bool is_assignable(const Type& source, const Type& target, const Env* env, bool stdlib_mode, unsigned& depth);

bool union_assignable(const Type& source, const Type& target, const Env* env, bool stdlib_mode, unsigned& depth);

// Appends one line per step down the failing part of the two types, outermost first.
void explain_mismatch(const Type& source, const Type& target, const Env* env, bool stdlib_mode, unsigned depth,
                      std::vector<std::string>& lines);

}  // namespace kiv::check
