#pragma once
// textDocument/rename: across modules for a name the index traces to a workspace
// export, else within the document from its typed occurrences.
#include <optional>
#include <string>
#include <vector>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/occurrences.hpp"
#include "kiv/lsp/protocol.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {

// The new name is inserted as given.
std::optional<WorkspaceEdit> rename(const Analysis& analysis, Position position, const std::string& new_name,
                                    const DocumentRef& document, const ModuleIndex& index);

// One edit per occurrence, in order.
std::vector<TextEdit> rename_text_edits(const std::vector<Span>& occurrences, const LineIndex& lines,
                                        const std::string& new_name);

}  // namespace kiv::lsp
