#pragma once
// Splitting a rendered function type ("(A, B) => C") into its parameter texts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::lsp {

// The index of the ")" that closes the "(" at `open`, counting "(<[{" as openers and
// ")]}" as closers, and ">" as a closer unless it is the arrow's; none when unbalanced.
std::optional<std::size_t> closing_paren(std::string_view text, std::size_t open);

// The parameter types of a function type text, trimmed; absent when the text is no
// function type (its first parenthesis is not followed by "=>"). The last piece is
// kept even when empty.
std::optional<std::vector<std::string>> function_param_types(std::string_view text);

}  // namespace kiv::lsp
