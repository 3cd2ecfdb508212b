#pragma once
// Links from relative import paths to the files they name.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/positions.hpp"
#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {

// Links for the imports whose files exist beside the document in `dir`.
std::vector<DocumentLink> document_links(std::string_view text, const ParsedText& parsed, const LineIndex& index,
                                         const std::optional<std::string>& dir);
// The same for a text not yet parsed.
std::vector<DocumentLink> document_links(std::string_view text, const std::optional<std::string>& dir);

}  // namespace kiv::lsp
