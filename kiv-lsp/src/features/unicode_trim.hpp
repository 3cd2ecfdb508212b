#pragma once
// Trimming UTF-8 text of Unicode white space, as documentation comments need.
#include <cstddef>
#include <string_view>

namespace kiv::lsp {

std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// The byte index of the first white-space character; the size when there is none.
std::size_t find_white_space(std::string_view s);
inline std::string_view trim(std::string_view s) { return trim_start(trim_end(s)); }

}  // namespace kiv::lsp
