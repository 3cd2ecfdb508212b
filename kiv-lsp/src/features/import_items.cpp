/*
 * Finds where the names of an import's braces stand by rescanning the statement's tokens, then
 * pairs those places by index with the bindings the tree holds. The pairing relies on both lists
 * having the same order and length.
 */
#include "features/import_items.hpp"

#include <algorithm>

namespace kiv::lsp {

std::vector<ImportItemSpan> import_item_spans(const ParsedText& parsed, Span statement) {
  std::vector<ImportItemSpan> out;
  const auto& tokens = parsed.tokens;
  // A binary search by start offset reaches the statement's first token, so the tokens must be in
  // source order.
  auto at = std::lower_bound(tokens.begin(), tokens.end(), statement.start,
                             [](const lex::Token& t, uint32_t start) { return t.start < start; });
  bool in_list = false, after_as = false;
  for (; at != tokens.end() && at->start < statement.end; ++at) {
    if (at->is(lex::TokenKind::LBrace)) in_list = true;
    if (at->is(lex::TokenKind::RBrace)) break;
    if (!in_list) continue;
    Span span{0, at->start, at->end};
    // In `{ a, b as c }` the identifier after `as` fills the alias of b's entry, so two items
    // result, not three.
    if (at->is(lex::TokenKind::Ident) && after_as && !out.empty()) out.back().alias = span;
    else if (at->is(lex::TokenKind::Ident)) out.push_back({span, std::nullopt});
    after_as = at->is(lex::TokenKind::As);
  }
  return out;
}

std::optional<ImportItemSpan> import_item_span(const ParsedText& parsed, Span statement, std::string_view name,
                                               std::string_view local) {
  for (const auto& stmt : parsed.program.stmts) {
    auto* import = stmt.as<parse::Stmt::Import>();
    if (!import || statement_extent(parsed, stmt).start != statement.start) continue;
    std::vector<ImportItemSpan> spans = import_item_spans(parsed, statement);
    // The tree and the tokens list the same items, unless the statement did not parse whole.
    if (spans.size() != import->bindings.size()) return std::nullopt;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      const parse::ImportBinding& item = import->bindings[i];
      // An item without an alias is known locally by its exported name, so `b as c` matches only
      // `b` with `c`.
      if (item.name == name && (item.alias ? *item.alias : item.name) == local) return spans[i];
    }
  }
  return std::nullopt;
}

}  // namespace kiv::lsp
