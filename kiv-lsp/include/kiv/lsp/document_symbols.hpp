#pragma once
// textDocument/documentSymbol: a flat outline of the top-level declarations.
#include <vector>

#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/positions.hpp"
#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {

// From the parse alone, so type errors change nothing and syntax errors leave what
// the parser recovered.
std::vector<DocumentSymbol> document_symbols(const ParsedText& parsed, const LineIndex& lines);

}  // namespace kiv::lsp
