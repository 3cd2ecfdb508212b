#pragma once
// Where each item of an import statement stands in the text: the tree keeps the
// names of `import { a, b as c } from "m"` but not their places.
#include <optional>
#include <vector>

#include "kiv/common/span.hpp"
#include "kiv/lsp/front_end.hpp"

namespace kiv::lsp {

struct ImportItemSpan {
  Span name;
  std::optional<Span> alias;
  // From the name to the alias, when there is one.
  Span whole() const { return {name.file_id, name.start, alias ? alias->end : name.end}; }
};

// The items of the import statement whose extent is `statement`, in the order written.
std::vector<ImportItemSpan> import_item_spans(const ParsedText& parsed, Span statement);

// The item of an import of `name` (as the module exports it) under `local`.
std::optional<ImportItemSpan> import_item_span(const ParsedText& parsed, Span statement, std::string_view name,
                                               std::string_view local);

}  // namespace kiv::lsp
