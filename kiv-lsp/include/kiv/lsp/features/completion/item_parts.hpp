#pragma once
// Building blocks of completion items: the word at the cursor, the insert text of a callable, the item's data, a
// module's import path as a document writes it, and a top-level declaration by name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/check/typed.hpp"
#include "kiv/common/span.hpp"
#include "kiv/lsp/protocol.hpp"
#include "kiv/parse/syntax.hpp"

namespace kiv::lsp {

// The ASCII identifier characters (letters, digits, "_") that end at the character
// offset; a non-ASCII letter ends the run.
std::string_view identifier_prefix(std::string_view text, uint32_t char_offset);
// The leading ASCII identifier characters of `chars`.
std::string collect_identifier_chars(std::string_view chars);

struct CallInsertText {
  std::string text;
  int format = 1;  // 1 plain text, 2 snippet
  friend bool operator==(const CallInsertText&, const CallInsertText&) = default;
};

// The insert text of an item whose type is `type_text`: parentheses after a function's
// name, the snippet cursor inside them unless the `supplied` leading arguments are all
// it takes. None for a value, before an existing "(", or when it would equal the label.
std::optional<CallInsertText> call_insert_text(std::string_view label, std::string_view type_text, std::size_t supplied,
                                               bool snippets, bool next_is_paren);

// {"uri": ..., "name": ...}
Json completion_item_data(std::string_view uri, std::string_view name);
// The same and {"module": ..., "owner": ...}: an item whose name needs an import of
// `module`, the path the document writes for the module `owner`.
// Kept as text: a workspace offers it on many items, and the reply writes it as it is.
OpaqueJson auto_import_item_data(std::string_view uri, std::string_view name, std::string_view module,
                                 std::string_view owner);

// The path an import statement in a file of `dir` writes for the module `key`:
// relative without "./" and without ".kiv"; a standard-library key unchanged.
std::optional<std::string> relative_import_path(const std::string& key, const std::optional<std::string>& dir);

// The first top-level `val` with that plain name (its binding), `var` (its name) or
// type declaration (its keyword).
std::optional<Span> find_declaration_span(const parse::List<parse::Stmt>& stmts, std::string_view name);

}  // namespace kiv::lsp
