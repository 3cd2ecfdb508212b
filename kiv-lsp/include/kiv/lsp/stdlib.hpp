#pragma once
// The embedded standard library: the module sources compiled into the server.
// The catalogue is the module list of kiv-lsp/CMakeLists.txt, which defines
// KIV_STD_MODULE_COUNT.
#include <array>
#include <optional>
#include <string_view>

namespace kiv::lsp {

inline constexpr std::size_t std_module_count = KIV_STD_MODULE_COUNT;

// Module paths in catalogue order.
extern const std::array<std::string_view, std_module_count> STD_MODULES;

// The source of a catalogue path, compared exactly and case-sensitively.
std::optional<std::string_view> std_module_source(std::string_view path);

}  // namespace kiv::lsp
