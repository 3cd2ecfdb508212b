#pragma once
// Case mapping of whole UTF-8 strings, for orders that ignore case.
#include <string>
#include <string_view>

namespace kiv::lsp {

// The full Unicode lower-case mapping of the whole string (a word-final capital
// sigma becomes the final small sigma); ill-formed bytes become U+FFFD.
std::string lower_case(std::string_view text);

}  // namespace kiv::lsp
