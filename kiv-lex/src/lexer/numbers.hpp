#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "kiv/common/num_suffix.hpp"

namespace kiv::lex {

struct NumberToken {
  bool is_float = false;
  int64_t int_value = 0;
  double float_value = 0;
  std::optional<NumSuffix> suffix;
  std::size_t end = 0;  // index one past the literal
};

// Reads a numeric literal starting at `start` (an ASCII digit, or a `-` directly
// followed by one). Never fails: malformed forms get the fixed fallback values.
NumberToken scan_number(const uint8_t* chars, std::size_t size, std::size_t start);

}  // namespace kiv::lex
