// Whole-document formatting: one edit replacing the whole text, or none.
#include "kiv/lsp/formatting.hpp"

#include "kiv/lsp/positions.hpp"
#include "kiv/parse/formatter.hpp"

namespace kiv::lsp {

// A text the parser rejects is not formatted: the editor keeps it as it is.
std::optional<std::string> format_text(std::string_view text) {
  parse::FormatResult result = parse::format_source(text);
  if (!result.ok) return std::nullopt;
  return std::move(result.text);
}

std::optional<TextEdit> whole_document_edit(std::string_view text) {
  auto formatted = format_text(text);
  if (!formatted) return std::nullopt;
  return TextEdit{{{0, 0}, LineIndex(text).end()}, std::move(*formatted)};
}

}  // namespace kiv::lsp
