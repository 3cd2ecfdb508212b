#include "kiv/lsp/stdlib.hpp"

namespace kiv::lsp {

// Defined, with STD_MODULES, by the source generated from stdlib/std at build
// time, in catalogue order.
extern const std::string_view embedded_std_texts[std_module_count];

std::optional<std::string_view> std_module_source(std::string_view path) {
  for (std::size_t i = 0; i < STD_MODULES.size(); ++i) {
    const std::string_view known = STD_MODULES[i];
    if (known.size() == path.size() && known == path) return embedded_std_texts[i];
  }
  return std::nullopt;
}

}  // namespace kiv::lsp
