#include "kiv/lsp/formatting.hpp"
#include "kiv/parse/formatter.hpp"

namespace kiv::lsp {

// A text the parser rejects is not formatted: the editor keeps it as it is.
std::optional<std::string> format_text(std::string_view text) {
  parse::FormatResult result = parse::format_source(text);
  if (!result.ok) return std::nullopt;
  return std::move(result.text);
}

}  // namespace kiv::lsp
