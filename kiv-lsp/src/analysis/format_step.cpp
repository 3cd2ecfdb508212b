#include "kiv/lsp/formatting.hpp"

namespace kiv::lsp {

// No formatter has landed yet; until it does formatting answers null.
std::optional<std::string> format_text(std::string_view) { return std::nullopt; }

}  // namespace kiv::lsp
