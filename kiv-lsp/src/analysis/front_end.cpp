/*
 * Parses a document into tokens, tree and diagnostics, and works out how far an expression or
 * statement reaches in the text. ExtentIndex records, when built, the bracket depth at the start
 * of each block of tokens and a tree of block minima; its queries then replay single blocks and
 * use the tree to skip the rest. `balanced` drives them: it maps a span to token positions, finds
 * the lowest depth inside, and widens the span to the brackets that pair with those inside.
 * Statement extents do without the index and walk the tokens, following indentation.
 */
#include "kiv/lsp/front_end.hpp"

#include <algorithm>

#include "kiv/lex/lexer.hpp"
#include "kiv/parse/parser.hpp"

namespace kiv::lsp {

ParsedText parse_text(std::string_view text) {
  parse::LexedLayout layout;
  parse::ParseResult result = parse::parse_source(lex::lex(text, 0), layout);
  // `layout` is filled by the parse, so its members can be moved out only after parse_source has
  // returned.
  return ParsedText{.tokens = std::move(layout.tokens),
                    .program = std::move(result.program),
                    .diagnostics = std::move(result.diagnostics),
                    .comments = std::move(layout.comments),
                    .line_starts = std::move(layout.line_starts),
                    .hole_diagnostics = std::move(result.hole_diagnostics),
                    .hole_tokens_unread = result.hole_tokens_unread};
}

namespace {

bool is_layout(lex::TokenKind k) {
  using K = lex::TokenKind;
  return k == K::Newline || k == K::Indent || k == K::Dedent || k == K::Eof;
}

int bracket_step(lex::TokenKind k) {
  using K = lex::TokenKind;
  if (k == K::LParen || k == K::LBracket || k == K::LBrace) return 1;
  if (k == K::RParen || k == K::RBracket || k == K::RBrace) return -1;
  return 0;
}

// Needs tokens sorted by start. Of several tokens sharing a start it returns the first, so
// statement_extent still has to step over layout tokens.
lex::TokenBuffer::const_iterator first_token_at(const lex::TokenBuffer& tokens, uint32_t offset) {
  return std::lower_bound(tokens.begin(), tokens.end(), offset,
                          [](const lex::Token& t, uint32_t at) { return t.start < at; });
}

}  // namespace

ExtentIndex::ExtentIndex(const ParsedText& parsed) : tokens_(parsed.tokens) {
  // Position i is the gap before token i. Positions run from 0 to solid_end_ inclusive, the last
  // being the gap after the final token before Eof.
  solid_end_ = static_cast<uint32_t>(tokens_.size());
  for (uint32_t i = 0; i < tokens_.size(); ++i)
    if (tokens_[i].kind == lex::TokenKind::Eof) {
      solid_end_ = i;
      break;
    }
  // The depth before each block and the lowest depth within it, the leaves of a tree of minima.
  blocks_ = solid_end_ / kBlock + 1;
  // A power of two puts block b at node leaves_ + b and the children of node n at 2n and 2n+1; 5
  // blocks get 8 leaves.
  leaves_ = 1;
  while (leaves_ < blocks_) leaves_ *= 2;
  // Leaves without a block keep INT32_MAX, so a search for a low depth does not stop at them.
  min_depth_.assign(2 * std::size_t(leaves_), INT32_MAX);
  block_start_.resize(blocks_);
  int32_t depth = 0;
  for (uint32_t i = 0; i <= solid_end_; ++i) {
    int32_t& lowest = min_depth_[leaves_ + i / kBlock];
    if (i % kBlock == 0) block_start_[i / kBlock] = depth;
    lowest = std::min(lowest, depth);
    if (i < solid_end_) depth += bracket_step(tokens_[i].kind);
  }
  // Counts down because a parent needs both children finished first. With one leaf, node 1 is that
  // leaf.
  for (uint32_t node = leaves_ - 1; node > 0; --node)
    min_depth_[node] = std::min(min_depth_[2 * node], min_depth_[2 * node + 1]);
}

// `out` needs room for kBlock depths. The last block may hold fewer, and position solid_end_ has a
// depth but no token to step over.
uint32_t ExtentIndex::block_depths(uint32_t block, int32_t* out) const {
  uint32_t first = block * kBlock, count = std::min(kBlock, solid_end_ + 1 - first);
  int32_t depth = block_start_[block];
  for (uint32_t k = 0; k < count; ++k) {
    out[k] = depth;
    if (first + k < solid_end_) depth += bracket_step(tokens_[first + k].kind);
  }
  return count;
}

int32_t ExtentIndex::depth_before(uint32_t i) const {
  int32_t depth = block_start_[i / kBlock];
  for (uint32_t k = i / kBlock * kBlock; k < i; ++k) depth += bracket_step(tokens_[k].kind);
  return depth;
}

int32_t ExtentIndex::lowest_depth(uint32_t from, uint32_t to) const {
  int32_t lowest = INT32_MAX;
  int32_t depths[kBlock];
  auto scan = [&](uint32_t block, uint32_t lo, uint32_t hi) {  // positions [lo, hi] of the block
    block_depths(block, depths);
    for (uint32_t k = lo; k <= hi; ++k) lowest = std::min(lowest, depths[k - block * kBlock]);
  };
  uint32_t first_block = from / kBlock, last_block = to / kBlock;
  if (first_block == last_block) {
    scan(first_block, from, to);
    return lowest;
  }
  scan(first_block, from, first_block * kBlock + kBlock - 1);
  scan(last_block, last_block * kBlock, to);
  // Covers the blocks strictly between the two ends: for blocks 2 and 5, leaves 3 and 4. An odd
  // `l` is a right child whose parent would also cover a block to the left of the range, so it is
  // taken alone; an odd `r` is handled likewise from the other side.
  for (uint32_t l = first_block + 1 + leaves_, r = last_block + leaves_; l < r; l /= 2, r /= 2) {
    if (l & 1) lowest = std::min(lowest, min_depth_[l++]);
    if (r & 1) lowest = std::min(lowest, min_depth_[--r]);
  }
  return lowest;
}

std::optional<uint32_t> ExtentIndex::last_block_at_most(uint32_t before, int32_t depth) const {
  if (before == 0) return std::nullopt;
  // Climb from the leaf before `before` to the first left subtree holding a match,
  // then descend to its rightmost match.
  uint32_t node = leaves_ + before - 1;
  if (min_depth_[node] > depth) {
    while (true) {
      if (node == 1) return std::nullopt;
      // Only an odd node has a left sibling, and that sibling covers the blocks just before its
      // own.
      if (node & 1 && min_depth_[node - 1] <= depth) {
        node = node - 1;
        break;
      }
      node /= 2;
    }
  }
  while (node < leaves_) node = min_depth_[2 * node + 1] <= depth ? 2 * node + 1 : 2 * node;
  return node - leaves_;
}

// The mirror of last_block_at_most: it climbs towards right siblings, then descends to the
// leftmost match.
std::optional<uint32_t> ExtentIndex::first_block_at_most(uint32_t after, int32_t depth) const {
  if (after + 1 >= blocks_) return std::nullopt;
  uint32_t node = leaves_ + after + 1;
  if (min_depth_[node] > depth) {
    while (true) {
      if (node == 1) return std::nullopt;
      if (!(node & 1) && min_depth_[node + 1] <= depth) {
        node = node + 1;
        break;
      }
      node /= 2;
    }
  }
  while (node < leaves_) node = min_depth_[2 * node] <= depth ? 2 * node : 2 * node + 1;
  return node - leaves_;
}

// The block holding `before` is replayed first, because its minimum in the tree may come from a
// position at or after `before`.
std::optional<uint32_t> ExtentIndex::last_at_most(uint32_t before, int32_t depth) const {
  if (before == 0) return std::nullopt;
  int32_t depths[kBlock];
  auto last_in = [&](uint32_t block, uint32_t below) -> std::optional<uint32_t> {  // positions < below
    uint32_t count = std::min(block_depths(block, depths), below - block * kBlock);
    for (uint32_t k = count; k-- > 0;)
      if (depths[k] <= depth) return block * kBlock + k;
    return std::nullopt;
  };
  uint32_t block = (before - 1) / kBlock;
  if (auto found = last_in(block, before)) return found;
  auto earlier = last_block_at_most(block, depth);
  // An earlier block lies wholly below `before`, so UINT32_MAX lifts the limit.
  return earlier ? last_in(*earlier, UINT32_MAX) : std::nullopt;
}

std::optional<uint32_t> ExtentIndex::first_at_most(uint32_t after, int32_t depth) const {
  if (after >= solid_end_) return std::nullopt;
  int32_t depths[kBlock];
  auto first_in = [&](uint32_t block, uint32_t above) -> std::optional<uint32_t> {  // positions > above
    uint32_t count = block_depths(block, depths);
    for (uint32_t k = 0; k < count; ++k)
      if (block * kBlock + k > above && depths[k] <= depth) return block * kBlock + k;
    return std::nullopt;
  };
  uint32_t block = (after + 1) / kBlock;
  if (auto found = first_in(block, after)) return found;
  auto later = first_block_at_most(block, depth);
  return later ? first_in(*later, after) : std::nullopt;
}

// The tokens of the tree's extent, and the brackets that they leave open or
// close, found in logarithmic time from the depth before each token.
Span ExtentIndex::expression(const parse::Expr& expr) { return expression(expr, tree_extents_.of(expr)); }

Span ExtentIndex::expression(const parse::Expr& expr, Span below) const {
  Span extent = expr.full_span();
  extent.start = std::min(extent.start, below.start);
  extent.end = std::max(extent.end, below.end);
  return balanced(extent);
}

Span ExtentIndex::balanced(Span extent) const {
  auto token_at = [&](uint32_t offset) {
    auto it = std::lower_bound(tokens_.begin(), tokens_.end(), offset,
                               [](const lex::Token& t, uint32_t at) { return t.start < at; });
    return std::min(static_cast<uint32_t>(it - tokens_.begin()), solid_end_);
  };
  uint32_t first = token_at(extent.start);
  uint32_t last = std::max(first, token_at(extent.end));  // one past the last token inside
  // Tokens do not overlap, so the last one inside is the only one that can
  // reach past the end.
  for (uint32_t i = last; i > first; --i)
    if (!is_layout(tokens_[i - 1].kind)) {
      extent.end = std::max(extent.end, tokens_[i - 1].end);
      break;
    }
  // In `( a + b )` with the extent on `a + b )`, positions 1 to 5 have depths 1 1 1 1 0. The
  // lowest, 0, is under the 1 at the start, so the last earlier position at depth 0 is looked up:
  // token 0, the opener.
  int32_t lowest = lowest_depth(first, last);
  // Closers without their openers: take in the openers before the start.
  if (lowest < depth_before(first) && first > 0)
    extent.start = std::min(extent.start, tokens_[last_at_most(first, lowest).value_or(0)].start);
  // Openers without their closers: take in the closers after the end.
  if (lowest < depth_before(last) && last < solid_end_) {
    // The position found lies just after the closer, hence the step back: for the extent `( a` of
    // `( a + b )` it is 5, and the closer is token 4. If nothing closes the bracket, the extent
    // runs to the last token before Eof.
    uint32_t closer = first_at_most(last, lowest).value_or(solid_end_) - 1;
    extent.end = std::max(extent.end, tokens_[closer].end);
  }
  return extent;
}

Span expression_extent(const ParsedText& parsed, const parse::Expr& expr) {
  return ExtentIndex(parsed).expression(expr);
}

Span statement_extent(const ParsedText& parsed, const parse::Stmt& stmt) {
  Span start = stmt.span();
  if (auto* e = stmt.as<parse::Stmt::ExprStmt>(); e && e->expr) start = e->expr->full_span();
  const auto& tokens = parsed.tokens;
  auto it = first_token_at(tokens, start.start);
  // Layout tokens share the position of the token they stand before.
  while (it != tokens.end() && it->kind != lex::TokenKind::Eof && is_layout(it->kind)) ++it;
  Span extent = start;
  int depth = 0;
  for (; it != tokens.end(); ++it) {
    using K = lex::TokenKind;
    if (it->kind == K::Eof) break;
    if (it->kind == K::Indent) {
      ++depth;
    } else if (it->kind == K::Dedent) {
      // Reached at depth 0, a Dedent closes the block around the statement; at depth 1 it closes
      // the statement's own block. Both end the walk.
      if (--depth <= 0) break;
    } else if (it->kind == K::Newline) {
      // An Indent right after the Newline opens a block belonging to this statement, so the walk
      // goes on through it.
      bool block_follows = it + 1 != tokens.end() && (it + 1)->kind == K::Indent;
      if (depth == 0 && !block_follows) break;
    }
    if (!is_layout(it->kind)) extent.end = std::max(extent.end, it->end);
  }
  return extent;
}

}  // namespace kiv::lsp
