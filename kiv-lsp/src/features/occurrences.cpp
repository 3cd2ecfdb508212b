/*
 * Finds the places where a name occurs, in one analysed document through the checker's typed spans
 * or across the module index by whole-word text search. A cursor offset is first resolved to a
 * declaration span or to a defining module and exported name, and the occurrences are collected
 * from that target. Results are sorted and free of duplicates before they become editor locations
 * or highlights. Spans count characters while the texts are bytes, so the text search converts as
 * it goes.
 */
#include "kiv/lsp/occurrences.hpp"

#include <algorithm>

#include "kiv/lsp/files.hpp"
#include "kiv/lsp/positions.hpp"
#include "kiv/lsp/uri.hpp"

namespace kiv::lsp {
namespace {

// ASCII only: a byte of a multi-byte character counts as a word boundary.
bool is_ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80 for them alone.
bool is_lead_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// Counted as the lexer counts, so the spans match its positions on invalid UTF-8 too.
uint32_t chars_in(std::string_view bytes) { return byte_to_char_index(bytes, bytes.size()); }

void sort_unique_spans(std::vector<Span>& spans) {
  // std::unique drops only neighbours, so equal spans must first be sorted together.
  std::stable_sort(spans.begin(), spans.end(), span_order);
  spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
}

}  // namespace

DocumentRef document_ref(std::string_view uri) {
  DocumentRef out{std::string(uri), std::nullopt};
  // The key looks the document up in the index and stays unset when the URI yields no path; the
  // URI itself is kept as given for use in answers.
  if (auto path = file_uri_to_path(normalize_uri(uri))) out.key = canonical_key(*path);
  return out;
}

// At an equal start the shorter span comes first; the file id takes no part.
bool span_order(const Span& a, const Span& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; }

bool keyed_span_order(const KeyedSpan& a, const KeyedSpan& b) {
  if (a.key != b.key) return a.key < b.key;
  return span_order(a.span, b.span);
}

void sort_keyed_spans(std::vector<KeyedSpan>& items) {
  std::stable_sort(items.begin(), items.end(), keyed_span_order);
  items.erase(std::unique(items.begin(), items.end()), items.end());
}

const check::TypedSpan* innermost_typed_span(const std::vector<check::TypedSpan>& spans, uint32_t offset) {
  const check::TypedSpan* best = nullptr;
  for (const auto& ts : spans) {
    // The end is inclusive, so a cursor right after a name still hits it.
    if (ts.span.start > offset || offset > ts.span.end) continue;
    // The strict comparison keeps the earlier span on a tie. With spans 0-10 and 4-6 and offset 6,
    // both contain the offset and the second wins with length 2.
    if (!best || ts.span.end - ts.span.start < best->span.end - best->span.start) best = &ts;
  }
  return best;
}

std::vector<Span> typed_occurrences(const std::vector<check::TypedSpan>& spans, uint32_t offset) {
  const check::TypedSpan* candidate = innermost_typed_span(spans, offset);
  if (!candidate) return {};
  // A use leads to its declaration's span; a span without one is its own target.
  Span target = candidate->decl_span.value_or(candidate->span);
  std::vector<Span> out{target};
  for (const auto& ts : spans)
    if (ts.decl_span && *ts.decl_span == target) out.push_back(ts.span);
  // The declaration may also record itself as its own use, which would list it twice.
  sort_unique_spans(out);
  return out;
}

std::vector<Span> word_occurrences(std::string_view text, std::string_view word) {
  std::vector<Span> out;
  if (word.empty()) return out;
  std::size_t counted_to = 0;  // chars are counted incrementally up to here
  uint32_t chars_before = 0;
  for (std::size_t at = text.find(word); at != std::string_view::npos;) {
    // Both neighbours are tested, so searching `ab` in `xab ab` skips the match at 1 and keeps the
    // one at 4.
    bool whole = (at == 0 || !is_ident_byte(text[at - 1])) &&
                 (at + word.size() == text.size() || !is_ident_byte(text[at + word.size()]));
    // Only the bytes since the last match are counted, rather than the whole prefix again. In `é
    // ab` the match is at byte 3 but after 2 characters, giving the span 2-4. Matches that are not
    // whole words must advance the count too.
    chars_before += chars_in(text.substr(counted_to, at - counted_to));
    counted_to = at;
    if (whole) out.push_back({0, chars_before, chars_before + chars_in(word)});
    // Resume at the character after the match's first one.
    std::size_t next = at + 1;
    while (next < text.size() && !is_lead_byte(text[next])) ++next;
    at = text.find(word, next);
  }
  return out;
}

std::optional<IndexTarget> resolve_in_index(const ModuleIndex& index, const std::string& key, uint32_t offset) {
  auto entry = index.find(key);
  if (entry == index.end()) return std::nullopt;
  std::string_view word = word_at(entry->second.text, offset);
  if (word.empty()) return std::nullopt;
  const IndexedModule& module = entry->second;
  // Exports are tried before imports. An import leads to the module it comes from: on `c` of `b as
  // c` the target is that module's `b`.
  for (const auto& e : module.exports)
    if (e.name == word) return IndexTarget{key, e.name};
  for (const auto& i : module.imports)
    if (i.local == word) return IndexTarget{i.module_key, i.name};
  return std::nullopt;
}

std::optional<Span> export_span(const ModuleIndex& index, const std::string& key, std::string_view name) {
  auto entry = index.find(key);
  if (entry == index.end()) return std::nullopt;
  for (const auto& e : entry->second.exports)
    if (e.name == name) return e.span;
  return std::nullopt;
}

std::optional<std::string> navigable_uri(const ModuleIndex& index, const std::string& key) {
  // A URI returned here also means the key is in the index, which lets callers use index.at
  // without a further check.
  if (!index.contains(key) || key.starts_with("std/")) return std::nullopt;
  return path_to_uri(key);
}

std::vector<KeyedSpan> index_references(const ModuleIndex& index, const IndexTarget& target) {
  std::vector<KeyedSpan> items;
  if (auto def = index.find(target.key); def != index.end())
    for (Span s : word_occurrences(def->second.text, target.name)) items.push_back({target.key, s});
  for (const auto& [key, module] : index) {
    if (key == target.key) continue;
    for (const auto& import : module.imports) {
      // An importer is searched for its local name, so `b as c` looks for `c`. Importing the same
      // name twice under one local repeats the search, and the final sort drops the repeats.
      if (import.module_key != target.key || import.name != target.name) continue;
      for (Span s : word_occurrences(module.text, import.local)) items.push_back({key, s});
    }
  }
  sort_keyed_spans(items);
  return items;
}

std::optional<Location> indexed_location(const ModuleIndex& index, const KeyedSpan& item) {
  auto uri = navigable_uri(index, item.key);
  if (!uri) return std::nullopt;
  return Location{std::move(*uri), LineIndex(index.at(item.key).text).range(item.span)};
}

std::vector<Location> index_locations(const std::vector<KeyedSpan>& items, bool include_declaration,
                                      const std::string& def_key, const std::optional<Span>& def_span,
                                      const ModuleIndex& index) {
  std::vector<Location> out;
  std::string lines_key;
  std::optional<LineIndex> lines;  // items come grouped by module
  for (const auto& item : items) {
    // Without a known definition span nothing can be recognised as the declaration, so every item
    // is kept.
    if (!include_declaration && item.key == def_key && def_span && item.span == *def_span) continue;
    auto uri = navigable_uri(index, item.key);
    if (!uri) continue;
    // The line index is rebuilt only when the key changes, so grouped items cost one build per
    // module.
    if (!lines || lines_key != item.key) {
      lines.emplace(index.at(item.key).text);
      lines_key = item.key;
    }
    out.push_back({std::move(*uri), lines->range(item.span)});
  }
  return out;
}

std::vector<Location> document_locations(const std::vector<Span>& occurrences, bool include_declaration,
                                         const std::string& uri, const LineIndex& lines) {
  std::vector<Location> out;
  for (const auto& s : occurrences)
    if (include_declaration || s != occurrences.front()) out.push_back({uri, lines.range(s)});
  return out;
}

std::vector<DocumentHighlight> occurrence_highlights(const std::vector<Span>& occurrences, const LineIndex& lines) {
  std::vector<DocumentHighlight> out;
  // The first occurrence is marked as the write and the others as reads; the list must therefore
  // come in the order typed_occurrences gives.
  for (const auto& s : occurrences)
    out.push_back(
        {lines.range(s), s == occurrences.front() ? DocumentHighlightKind::write : DocumentHighlightKind::read});
  return out;
}

}  // namespace kiv::lsp
