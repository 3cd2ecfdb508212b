#pragma once

// Whether two parsed programs are the same tree, spans aside. `null` statements
// do not count, nor a block that holds nothing else around its result: the
// formatter drops those on purpose. Patterns compare as printed.

#include "kiv/parse/program.hpp"

namespace kiv::parse::fmt {

bool same_tree(const Program& a, const Program& b);

}  // namespace kiv::parse::fmt
