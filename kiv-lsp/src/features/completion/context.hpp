#pragma once
// Where the cursor stands, read from the text of its line (and the lines above it)
// and from the syntax tree: an import path, a string or comment, a new name, or one
// of the four kinds of place that decide the candidate sources.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/common/span.hpp"

namespace kiv::lsp {

namespace cursor {
// The kind of place the cursor is in (the protocol's own CompletionContext is the
// trigger the editor reports, which completion ignores).
enum class CompletionContext { TypePosition, ImportStatement, StatementStart, Expression };
}  // namespace cursor

// The typed part of the path when the cursor is inside the quotes after "from" or
// "foreign"; none otherwise.
std::optional<std::string> import_path_fragment(std::string_view line_before);

// Inside a string literal (outside an open "${" part) or after "//" on the line.
bool in_string_or_comment(std::string_view line_before);

// "val " or "var " and only a name after it: a new name is being written.
bool names_new_variable(std::string_view line_before);

struct ContextInput {
  std::string_view text;                              // the whole document
  std::size_t line_start = 0;                         // byte index of the cursor's line
  std::string_view line_before;                       // from the line's start to the cursor
  uint32_t offset = 0;                                // the cursor, in characters
  const std::vector<Span>* import_extents = nullptr;  // of the top-level import statements
  const std::vector<Span>* type_references = nullptr;
};

// The kind of place; none where a new variable is being named (nothing is offered).
std::optional<cursor::CompletionContext> classify_context(const ContextInput& in);

}  // namespace kiv::lsp
