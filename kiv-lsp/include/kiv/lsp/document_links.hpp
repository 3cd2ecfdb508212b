#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {

struct DocumentLink {
  Range range;         // the path inside its quotes
  std::string target;  // file URI of the imported file
};

// Links for the imports whose files exist beside the document in `dir`.
std::vector<DocumentLink> document_links(std::string_view text, const std::optional<std::string>& dir);

}  // namespace kiv::lsp
