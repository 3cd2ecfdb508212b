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

// Why a rename is refused; the editor shows the message and changes nothing.
struct RenameRefusal {
  enum Kind { invalid_name, breaks_module } kind;
  std::string message;
};

// An edit, a refusal, or neither (nothing to rename under the cursor).
struct RenameAnswer {
  std::optional<WorkspaceEdit> edit;
  std::optional<RenameRefusal> refusal;
};

// Refused when the new name is no name, or when the edit would give an error to a
// module that had none. The old name itself gives an empty edit. Other modules are
// analysed and checked in `context`.
RenameAnswer rename(const Analysis& analysis, Position position, const std::string& new_name,
                    const DocumentRef& document, const ModuleIndex& index, const AnalysisContext& context);

// One edit per occurrence, in order.
std::vector<TextEdit> rename_text_edits(const std::vector<Span>& occurrences, const LineIndex& lines,
                                        const std::string& new_name);

}  // namespace kiv::lsp
