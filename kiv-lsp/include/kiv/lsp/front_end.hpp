#pragma once
// The one place the server lexes and parses a text (file id 0 throughout).
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kiv/common/diagnostic.hpp"
#include "kiv/lex/comment.hpp"
#include "kiv/lex/token.hpp"
#include "kiv/parse/extent.hpp"
#include "kiv/parse/program.hpp"

namespace kiv::lsp {

struct ParsedText {
  lex::TokenBuffer tokens;  // the lexer's, ending with Eof; texts live in `program`
  parse::Program program;
  std::vector<Diagnostic> diagnostics;  // the parser's, in the order found
  // What formatting reads beside the tree, so that it need not parse again.
  std::vector<lex::Comment> comments;  // texts live in `program`
  std::vector<uint32_t> line_starts;
  std::vector<Diagnostic> hole_diagnostics;
  bool hole_tokens_unread = false;
};

ParsedText parse_text(std::string_view text);

// A top-level statement from its first to its last token; the parser's own span of
// a statement is only its keyword or anchor.
// Works for nested statements too: it follows the layout from the statement's first token.
Span statement_extent(const ParsedText& parsed, const parse::Stmt& stmt);
// An expression from its first to its last token, brackets balanced: the
// parser's span of an expression may leave out the brackets around it or the
// closing bracket of its last part. One extent costs the tokens of the text;
// a walk that asks for many takes an ExtentIndex.
Span expression_extent(const ParsedText& parsed, const parse::Expr& expr);

// The extents of any number of expressions of one parsed text, in time
// logarithmic in the tokens each (after a first pass over them): a walk over a
// chain of N calls asks for N nested extents, each as long as the chain.
// Borrows `parsed`, which must outlive it.
class ExtentIndex {
 public:
  explicit ExtentIndex(const ParsedText& parsed);
  Span expression(const parse::Expr& expr);
  // The same when the extent of the tree under `expr` is known already (from
  // parse::for_each_extent), so that no extent of it is kept here.
  Span expression(const parse::Expr& expr, Span tree_extent) const;
  // A span of the text widened to take in the partners of the brackets it
  // opens or closes without them: what `expression` makes of a tree's extent.
  Span balanced(Span span) const;

 private:
  // Bracket depths are kept per block of tokens, not per token: the index is
  // made afresh for each request, and on a text of brackets one entry per
  // token would be several times the text.
  static constexpr uint32_t kBlock = 16;

  int32_t depth_before(uint32_t token) const;
  // The depth before each token of `block`, into `out` (kBlock entries); returns their count.
  uint32_t block_depths(uint32_t block, int32_t* out) const;
  // The lowest bracket depth before any token of [from, to], both included.
  int32_t lowest_depth(uint32_t from, uint32_t to) const;
  // The nearest token before `before`, or after `after`, with at most `depth`
  // brackets open before it.
  std::optional<uint32_t> last_at_most(uint32_t before, int32_t depth) const;
  std::optional<uint32_t> first_at_most(uint32_t after, int32_t depth) const;
  // The nearest block before `before`, or after `after`, holding such a token.
  std::optional<uint32_t> last_block_at_most(uint32_t before, int32_t depth) const;
  std::optional<uint32_t> first_block_at_most(uint32_t after, int32_t depth) const;

  const lex::TokenBuffer& tokens_;
  uint32_t solid_end_ = 0;  // the first Eof
  uint32_t blocks_ = 0;     // of the depths before tokens 0 to solid_end_, both included
  uint32_t leaves_ = 1;
  std::vector<int32_t> block_start_;  // the depth before each block's first token
  std::vector<int32_t> min_depth_;    // a tree of minima over the blocks' lowest depths
  parse::Extents tree_extents_;       // what the tokens then balance
};

}  // namespace kiv::lsp
