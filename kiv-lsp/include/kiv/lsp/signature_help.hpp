#pragma once
// textDocument/signatureHelp: the parameter list of the call around the cursor,
// from the callee's rendered type, with the current parameter marked.
#include <optional>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/occurrences.hpp"
#include "kiv/lsp/protocol.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {

// None when no call with a plain-identifier callee holds the cursor, or the callee's
// type is not a function type. The index is read only for a callee documented in
// another module.
std::optional<SignatureHelp> signature_help(const Analysis& analysis, Position position, const DocumentRef& document,
                                            const ModuleIndex& index);

}  // namespace kiv::lsp
