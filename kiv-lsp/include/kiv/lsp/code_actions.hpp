#pragma once
// textDocument/codeAction: quick fixes for the diagnostics the editor hands back
// (import an undefined name, remove an unused import, apply a suggested name) and
// the source action "Organise imports".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/protocol.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {

// Every action for the document, in reply order: per diagnostic that touches the
// request range its import fixes, then its removal or its suggestion; "Organise
// imports" last when the context's `only` allows it. Works on the document's text
// and parse (its check is not needed) and the index given; possibly empty.
std::vector<CodeAction> organise_imports(const Analysis& analysis, const std::string& uri,
                                         const CodeActionParams& params, const ModuleIndex& index,
                                         const std::optional<std::string>& dir);

// A preferred quick fix editing the document `uri`, carrying the diagnostic as sent.
CodeAction quickfix_action(std::string title, const std::string& uri, std::vector<TextEdit> edits,
                           const Json& diagnostic);

}  // namespace kiv::lsp
