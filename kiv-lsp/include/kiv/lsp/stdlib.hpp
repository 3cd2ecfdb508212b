#pragma once
// The embedded standard library: 36 module sources compiled into the server.
#include <array>
#include <optional>
#include <string_view>

namespace kiv::lsp {

inline constexpr std::size_t std_module_count = 36;

// Module paths in catalogue order.
extern const std::array<std::string_view, std_module_count> STD_MODULES;

// The source of a catalogue path, compared exactly and case-sensitively.
std::optional<std::string_view> std_module_source(std::string_view path);

}  // namespace kiv::lsp
