#pragma once
// The document's block of top-level import statements, and that block organised:
// names the rest of the document never mentions dropped, one statement per
// module, modules and names in a fixed order.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/positions.hpp"
#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {

// One top-level `import` statement (not `import foreign`) and the lines it covers.
struct ImportRecord {
  const parse::Stmt::Import* import = nullptr;
  Span extent{};  // from its first to its last token
  uint32_t first_line = 0;
  uint32_t last_line = 0;  // further than first_line for a statement written over several lines
};

std::vector<ImportRecord> import_records(const ParsedText& parsed, const LineIndex& index);

// Lines `first` to `last` with the line feed that ends them: to the start of the
// next line, or to the end of the text when there is none.
Range whole_lines(const LineIndex& index, uint32_t first, uint32_t last);

// The edit that rewrites the import block as organised. None when the document has
// no import, when anything but blank lines stands between two imports or after an
// import on its own line (a comment there would be lost), or when the block is
// organised already. An import none of whose names is used goes; a block with no
// used name at all becomes one empty line.
std::optional<TextEdit> organised_import_block(std::string_view text, const ParsedText& parsed);

}  // namespace kiv::lsp
