#pragma once

#include <string>

#include "kiv/parse/syntax.hpp"

namespace kiv::parse {

// A type expression as one line of canonical source.
std::string fmt_type(const TypeExpr& ty);

// A pattern as one line of canonical source.
std::string format_pattern(const Pattern& pattern);

}  // namespace kiv::parse
