#pragma once

#include <cstddef>
#include <string_view>

namespace kiv {

// Levenshtein distance over code points (insert, delete, substitute cost one;
// no transposition). UTF-8 input; invalid bytes count as U+FFFD each.
std::size_t edit_distance(std::string_view a, std::string_view b);
std::size_t edit_distance(std::u32string_view a, std::u32string_view b);

}  // namespace kiv
