/*
 * Answers a symbol query from the exports of the indexed modules. Names that contain the query's
 * characters in order are gathered, sorted, and then turned into locations; a hit whose location
 * cannot be found is left out of the answer.
 */
#include "kiv/lsp/workspace_symbols.hpp"

#include <algorithm>

#include "kiv/common/utf8.hpp"
#include "kiv/lsp/occurrences.hpp"

namespace kiv::lsp {
namespace {

struct SymbolHit {
  std::string module;
  std::string name;
  Span span;
};

bool symbol_order(const SymbolHit& a, const SymbolHit& b) {
  // Names compare byte by byte, so "Z" comes before "a" even though matching ignores ASCII case.
  return a.name != b.name ? a.name < b.name : a.module < b.module;
}

char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The character (its UTF-8 bytes) starting at byte i.
std::string_view char_at(std::string_view s, std::size_t i) {
  std::size_t n = 0;
  decode_utf8_at(s, i, n);
  return s.substr(i, n);
}

bool same_char(std::string_view a, std::string_view b) {
  return a.size() == 1 && b.size() == 1 ? fold(a[0]) == fold(b[0]) : a == b;
}

// Characters compare after ASCII case folding; any other character matches only itself.
bool matches(std::string_view name, std::string_view query) {
  // The query's characters may have gaps between them: "mp" matches "Map", but "pm" does not. An
  // empty query matches every name, since q already equals its size.
  std::size_t q = 0;
  for (std::size_t i = 0; i < name.size() && q < query.size();) {
    std::string_view c = char_at(name, i), wanted = char_at(query, q);
    if (same_char(c, wanted)) q += wanted.size();
    i += c.size();
  }
  return q >= query.size();
}

}  // namespace

std::vector<SymbolInformation> workspace_symbols(const ModuleIndex& index, std::string_view query) {
  std::vector<SymbolHit> hits;
  for (const auto& [key, module] : index)
    for (const auto& e : module.exports)
      if (matches(e.name, query)) hits.push_back({key, e.name, e.span});
  // Stable, so exports with the same name in the same module keep the order of its export list.
  std::stable_sort(hits.begin(), hits.end(), symbol_order);
  std::vector<SymbolInformation> out;
  for (auto& hit : hits) {
    auto location = indexed_location(index, {hit.module, hit.span});
    if (!location) continue;
    out.push_back({std::move(hit.name), SymbolKind::variable, std::move(*location), std::nullopt});
  }
  return out;
}

}  // namespace kiv::lsp
