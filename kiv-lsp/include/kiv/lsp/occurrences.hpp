#pragma once
// Occurrences of a name: inside one document from the checker's typed spans, across
// modules by name through the workspace index.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv/check/typed.hpp"
#include "kiv/common/span.hpp"
#include "kiv/lsp/positions.hpp"
#include "kiv/lsp/protocol.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {

// The requesting document as navigation sees it: its URI as the request gave it,
// and the index key of its file (none for a URI of another scheme).
struct DocumentRef {
  std::string uri;
  std::optional<std::string> key;
};
DocumentRef document_ref(std::string_view uri);

// A span in the indexed text of the module under `key`.
struct KeyedSpan {
  std::string key;
  Span span;
  friend bool operator==(const KeyedSpan&, const KeyedSpan&) = default;
};

// By start, then end; the file id is not compared.
bool span_order(const Span& a, const Span& b);
// By key bytewise, then as span_order.
bool keyed_span_order(const KeyedSpan& a, const KeyedSpan& b);
// Stable sort by keyed_span_order, neighbouring equal entries dropped.
void sort_keyed_spans(std::vector<KeyedSpan>& items);

// The smallest typed span containing the offset (both ends inclusive); of equally
// small ones the first recorded. Null when none contains it.
const check::TypedSpan* innermost_typed_span(const std::vector<check::TypedSpan>& spans, uint32_t offset);

// The declaration under the offset and every typed span naming it, in span order
// without repeats; the declaration is there even when nothing records it.
std::vector<Span> typed_occurrences(const std::vector<check::TypedSpan>& spans, uint32_t offset);

// Every whole-word occurrence (ASCII identifier bytes as boundaries), overlapping
// ones tried, as character spans with file id 0.
std::vector<Span> word_occurrences(std::string_view text, std::string_view word);

struct IndexTarget {
  std::string key;   // the module that declares the name
  std::string name;  // the name as that module declares it
  friend bool operator==(const IndexTarget&, const IndexTarget&) = default;
};

// The word at the offset of module `key`'s indexed text, traced by name: the module's
// own export, else the first import of that local name.
std::optional<IndexTarget> resolve_in_index(const ModuleIndex& index, const std::string& key, uint32_t offset);

// The recorded span of the module's first export of that name.
std::optional<Span> export_span(const ModuleIndex& index, const std::string& key, std::string_view name);

// Module keys that may appear in an answer: indexed, not from the standard library,
// and an absolute path; gives the module's "file" URI.
std::optional<std::string> navigable_uri(const ModuleIndex& index, const std::string& key);

// Whole-word occurrences of the target across the index: in the declaring module, then
// those of the local name in every module importing it; sorted, without repeats.
std::vector<KeyedSpan> index_references(const ModuleIndex& index, const IndexTarget& target);

// The editor location of a span in a module's indexed text; none for modules that
// navigable_uri leaves out.
std::optional<Location> indexed_location(const ModuleIndex& index, const KeyedSpan& item);
// The items as locations, in order, leaving out the declaration's own span when
// asked to; items without a location are dropped.
std::vector<Location> index_locations(const std::vector<KeyedSpan>& items, bool include_declaration,
                                      const std::string& def_key, const std::optional<Span>& def_span,
                                      const ModuleIndex& index);
// Occurrences of one document; the first stands for the declaration.
std::vector<Location> document_locations(const std::vector<Span>& occurrences, bool include_declaration,
                                         const std::string& uri, const LineIndex& lines);
// The first occurrence is the write, every other one a read.
std::vector<DocumentHighlight> occurrence_highlights(const std::vector<Span>& occurrences, const LineIndex& lines);

}  // namespace kiv::lsp
