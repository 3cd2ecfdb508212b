#pragma once
// Whole-document formatting.
#include <optional>
#include <string>
#include <string_view>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {

// The formatted text, or none when the text has syntax errors.
std::optional<std::string> format_text(std::string_view text);
// One edit from the start to the end of `text` with the formatted text.
std::optional<TextEdit> whole_document_edit(std::string_view text);
// The same for an analysed text: its tree is printed, not parsed again.
std::optional<TextEdit> whole_document_edit(const Analysis& analysis);

}  // namespace kiv::lsp
