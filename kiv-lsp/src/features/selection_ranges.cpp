#include "kiv/lsp/selection_ranges.hpp"

#include <algorithm>
#include <memory>

#include "features/bracket_pairs.hpp"
#include "kiv/lsp/features/expr_walk.hpp"

namespace kiv::lsp {
namespace {

bool contains(Span s, uint32_t x) { return s.start <= x && x <= s.end; }
bool holds(Span outer, Span inner) { return outer.start <= inner.start && inner.end <= outer.end; }

std::optional<Span> word_span(const Analysis& analysis, uint32_t x) {
  std::string_view word = word_at(analysis.text, x);
  if (word.empty()) return std::nullopt;
  // Identifier characters are ASCII, so bytes and characters agree within the word.
  std::size_t word_start = std::size_t(word.data() - analysis.text.data());
  uint32_t start = x - uint32_t(analysis.index.byte_of(x) - word_start);
  return Span{0, start, start + uint32_t(word.size())};
}

// Statements and expressions around the cursor, shortest first (found order among equals).
std::vector<Span> syntax_spans(const Analysis& analysis, uint32_t x) {
  std::vector<Span> spans;
  ExtentIndex extents(analysis.parsed);
  auto collect_enclosing_span = [&](const parse::Expr& expr) {
    Span extent = extents.expression(expr);
    if (contains(extent, x)) spans.push_back(extent);
  };
  for (const parse::Stmt& stmt : analysis.parsed.program.stmts) {
    Span extent = statement_extent(analysis.parsed, stmt);
    if (!contains(extent, x)) continue;
    spans.push_back(extent);
    if (const parse::Expr* expr = stmt_expr(stmt)) walk_expr(collect_enclosing_span, *expr);
  }
  std::stable_sort(spans.begin(), spans.end(), [](Span a, Span b) { return a.end - a.start < b.end - b.start; });
  return spans;
}

// Innermost pair first: the inside of each pair (when not empty), then the pair with its brackets.
std::vector<Span> bracket_spans(const Analysis& analysis, uint32_t x) {
  std::vector<BracketPair> around;
  for (BracketPair pair : bracket_pairs(analysis.text))
    if (pair.open < x && x <= pair.close) around.push_back(pair);
  std::stable_sort(around.begin(), around.end(),
                   [](BracketPair a, BracketPair b) { return a.close - a.open < b.close - b.open; });
  std::vector<Span> spans;
  for (BracketPair pair : around) {
    if (pair.close > pair.open + 1) spans.push_back(Span{0, pair.open + 1, pair.close});
    spans.push_back(Span{0, pair.open, pair.close + 1});
  }
  return spans;
}

Span line_span(const LineIndex& index, uint32_t x) {
  uint32_t line = index.line_of(x);
  uint32_t start = index.offset({line, 0});
  bool last = index.line_of(index.char_count()) == line;
  return Span{0, start, last ? index.char_count() : index.offset({line + 1, 0}) - 1};
}

}  // namespace

SelectionRange selection_chain(const Analysis& analysis, uint32_t x) {
  const LineIndex& index = analysis.index;
  x = std::min(x, index.char_count());
  std::vector<Span> candidates;
  if (auto word = word_span(analysis, x)) candidates.push_back(*word);
  std::vector<Span> around = syntax_spans(analysis, x);
  if (around.empty()) around = bracket_spans(analysis, x);
  candidates.insert(candidates.end(), around.begin(), around.end());
  candidates.push_back(line_span(index, x));
  candidates.push_back(Span{0, 0, index.char_count()});

  // Each kept range must hold the one before it: an editor rejects the whole
  // reply when a parent does not contain its child. A candidate that only
  // overlaps the last kept one (the line of an `export val` running over
  // lines, whose statement starts at `val`; two nodes meeting at the cursor)
  // is left out.
  std::vector<Span> chain;
  for (Span c : candidates) {
    if (!contains(c, x)) continue;
    if (!chain.empty() && (c == chain.back() || !holds(c, chain.back()))) continue;
    chain.push_back(c);
  }
  if (chain.empty()) chain.push_back(Span{0, x, x});

  std::shared_ptr<SelectionRange> parent;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    auto link = std::make_shared<SelectionRange>();
    link->range = index.range(*it);
    link->parent = std::move(parent);
    parent = std::move(link);
  }
  return *parent;
}

std::vector<SelectionRange> selection_ranges(const Analysis& analysis, const std::vector<Position>& positions) {
  std::vector<SelectionRange> out;
  out.reserve(positions.size());
  for (Position p : positions) out.push_back(selection_chain(analysis, analysis.index.offset(p)));
  return out;
}

}  // namespace kiv::lsp
