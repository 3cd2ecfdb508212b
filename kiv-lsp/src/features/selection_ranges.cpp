#include "kiv/lsp/selection_ranges.hpp"

#include <algorithm>
#include <memory>

#include "features/bracket_pairs.hpp"
#include "kiv/common/plain_vector.hpp"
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

// A span around the cursor and its place in the order the walk found it.
struct Found {
  uint32_t start, end, seq;
  uint32_t length() const { return end - start; }
  Span span() const { return Span{0, start, end}; }
};

// Statements and expressions around the cursor: each statement in turn, then
// its expression's walk in pre-order. Longest first and, among equals, the
// last found first, so that the caller takes them from the back. The extents
// come children first, each once, so none is kept per expression: a chain of
// calls is as deep as it is long.
PlainVector<Found> syntax_spans(const Analysis& analysis, uint32_t x) {
  PlainVector<Found> spans;
  ExtentIndex extents(analysis.parsed);
  uint32_t seq = 0;
  for (const parse::Stmt& stmt : analysis.parsed.program.stmts) {
    Span extent = statement_extent(analysis.parsed, stmt);
    if (!contains(extent, x)) continue;
    spans.push_back({extent.start, extent.end, seq++});
    const parse::Expr* expr = stmt_expr(stmt);
    if (!expr) continue;
    uint32_t walked = 0;
    parse::for_each_part_extent(*expr, [&](const parse::Expr& e, Span tree_extent, uint32_t order) {
      walked = std::max(walked, order + 1);
      Span extent = extents.expression(e, tree_extent);
      if (contains(extent, x)) spans.push_back({extent.start, extent.end, seq + order});
    });
    seq += walked;
  }
  std::sort(spans.begin(), spans.end(),
            [](Found a, Found b) { return a.length() != b.length() ? a.length() > b.length() : a.seq > b.seq; });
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

// Each kept range must hold the one before it: an editor rejects the whole
// reply when a parent does not contain its child. A candidate that only
// overlaps the last kept one (the line of an `export val` running over
// lines, whose statement starts at `val`; two nodes meeting at the cursor)
// is left out.
class ChainBuilder {
 public:
  ChainBuilder(const LineIndex& index, uint32_t x, std::size_t most) : index_(index), x_(x) {
    chain_.ranges.reserve(most);
  }
  void offer(Span c) {
    if (!contains(c, x_)) return;
    if (last_ && (c == *last_ || !holds(c, *last_))) return;
    chain_.ranges.push_back(index_.range(c));
    last_ = c;
  }
  SelectionChain take() && {
    if (!last_) chain_.ranges.push_back(index_.range(Span{0, x_, x_}));
    return std::move(chain_);
  }

 private:
  const LineIndex& index_;
  uint32_t x_;
  std::optional<Span> last_;
  SelectionChain chain_;
};

}  // namespace

SelectionChain selection_chain_at(const Analysis& analysis, uint32_t x) {
  const LineIndex& index = analysis.index;
  x = std::min(x, index.char_count());
  std::optional<Span> word = word_span(analysis, x);
  PlainVector<Found> around = syntax_spans(analysis, x);
  std::vector<Span> brackets;
  if (around.empty()) brackets = bracket_spans(analysis, x);
  ChainBuilder chain(index, x, around.size() + brackets.size() + 3);
  if (word) chain.offer(*word);
  // Taken from the back and let go of as the chain grows: on a long chain of
  // calls both are as long as the chain, and would otherwise be held at once.
  for (; !around.empty(); around.pop_back()) chain.offer(around.back().span());
  for (Span b : brackets) chain.offer(b);
  chain.offer(line_span(index, x));
  chain.offer(Span{0, 0, index.char_count()});
  return std::move(chain).take();
}

SelectionRange selection_chain(const Analysis& analysis, uint32_t x) {
  SelectionChain chain = selection_chain_at(analysis, x);
  std::shared_ptr<SelectionRange> parent;
  for (auto it = chain.ranges.rbegin(); it != chain.ranges.rend(); ++it) {
    auto link = std::make_shared<SelectionRange>();
    link->range = *it;
    link->parent = std::move(parent);
    parent = std::move(link);
  }
  return *parent;
}

std::vector<SelectionChain> selection_chains(const Analysis& analysis, const std::vector<Position>& positions) {
  std::vector<SelectionChain> out;
  out.reserve(positions.size());
  for (Position p : positions) out.push_back(selection_chain_at(analysis, analysis.index.offset(p)));
  return out;
}

std::vector<SelectionRange> selection_ranges(const Analysis& analysis, const std::vector<Position>& positions) {
  std::vector<SelectionRange> out;
  out.reserve(positions.size());
  for (Position p : positions) out.push_back(selection_chain(analysis, analysis.index.offset(p)));
  return out;
}

}  // namespace kiv::lsp
