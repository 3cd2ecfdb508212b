#pragma once
// textDocument/codeLens: a "run" lens for the whole file, one per test suite and
// one per test, found by syntax alone; the editor runs their commands.
#include <string_view>
#include <vector>

#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/positions.hpp"
#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {

// The file lens (only when the document has a test), then the suite lenses, then
// the test lenses, each in text order. `uri` is every command's first argument.
std::vector<CodeLens> code_lenses(const ParsedText& parsed, const LineIndex& index, std::string_view uri);

}  // namespace kiv::lsp
