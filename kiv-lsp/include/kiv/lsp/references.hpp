#pragma once
// textDocument/references and textDocument/documentHighlight.
#include <optional>
#include <vector>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/occurrences.hpp"
#include "kiv/lsp/protocol.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {

// A name the index traces to an export: its whole-word occurrences in the declaring
// module and its importers (possibly none left). Else the typed occurrences in this
// document; none at all gives no answer.
std::optional<std::vector<Location>> references(const Analysis& analysis, Position position, bool include_declaration,
                                                const DocumentRef& document, const ModuleIndex& index);

// The typed occurrences in this document: the first a write, the others reads.
std::optional<std::vector<DocumentHighlight>> document_highlights(const Analysis& analysis, Position position);

}  // namespace kiv::lsp
