// Where code points lie in a long string, kept between calls: asking for each
// index in turn, from either end, or for the last occurrences of a needle one
// after another, costs a short walk per call rather than one from the start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kiv/runtime/values.h"

namespace kiv::rt {

// Byte offset of the code point at `index` (negative counts from the end), or
// npos when out of range. Units are those of a walk from the start (a
// malformed byte is one unit).
size_t code_point_offset(const KivString* s, int32_t index);

// Number of units in the first `byte_offset` bytes of s, read as a text of its own.
int32_t code_points_before(const KivString* s, size_t byte_offset);

}  // namespace kiv::rt
