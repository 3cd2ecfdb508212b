#pragma once
// Whether a function may be offered after "receiver.": tests on rendered type texts
// alone. They err on the side of accepting: what they cannot classify is compatible.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::lsp {

// One of "array", "string", "number", "object", "any".
std::string_view type_category(std::string_view type_text);

// "T", "U", "T7": one ASCII capital, then only digits.
bool is_type_variable_name(std::string_view text);

// Can a value of type `actual` be passed for a parameter of type `param`.
bool type_accepts(std::string_view actual, std::string_view param);

// With `argument_types` the function must take them as its leading parameters;
// otherwise its first parameter must accept the receiver (its type, or else its category).
bool receiver_accepts(std::string_view category, const std::optional<std::string>& receiver_type,
                      const std::optional<std::vector<std::string>>& argument_types, std::string_view function_type);

}  // namespace kiv::lsp
