#pragma once

// Rules that index reads and index writes share.

#include <string>

#include "checker.hpp"
#include "kiv/check/types.hpp"
#include "kiv/common/diagnostic.hpp"

namespace kiv::check {

bool has_null_member(const Type& t);
// An integer-keyed map takes integer keys; every other map takes string-like keys.
bool map_accepts_key(const Type& map, const Type& key);
Diagnostic keyed_by_error(const Type& map, const Type& key, Span span);
void warn_unknown_field(Checker& checker, const std::string& key, const RecordFields& fields, Span span);

}  // namespace kiv::check
