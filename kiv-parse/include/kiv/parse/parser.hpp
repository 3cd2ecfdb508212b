#pragma once

// Parsing a source text: the entry functions and what they give back.

#include <cstdint>
#include <string_view>
#include <vector>

#include "kiv/common/diagnostic.hpp"
#include "kiv/lex/lexer.hpp"
#include "kiv/parse/program.hpp"

namespace kiv::parse {

// Deeper nesting of expressions, blocks, types or patterns is reported and
// skipped instead of recursing further.
inline constexpr uint32_t kMaxNestingDepth = 256;

// The usual entry: parse a lexed text and keep its diagnostics. The tree's
// spans are offsets into that one text (see NodeSpan).
struct ParseResult {
  Program program;
  Diagnostics diagnostics;
  // Problems inside `${…}` holes, which `diagnostics` leave out, and whether
  // some hole's tree leaves tokens out (printing the tree would drop them).
  Diagnostics hole_diagnostics;
  bool hole_tokens_unread = false;
};
ParseResult parse_source(lex::LexedSource source);

// What the lexer made besides the tokens' payloads, handed back after parsing:
// the tokens' kinds and offsets, the comments (their texts live in the
// Program) and the line starts. What a caller needs that looks at where
// tokens are, or formats the tree later (Formatter::with_comments).
struct LexedLayout {
  lex::TokenBuffer tokens;
  std::vector<lex::Comment> comments;
  std::vector<uint32_t> line_starts;
};
// The same, handing that layout back instead of dropping it (the payload
// tables are dropped with the rest of the lexed source).
ParseResult parse_source(lex::LexedSource source, LexedLayout& layout);
ParseResult parse_text(std::string_view text);

}  // namespace kiv::parse
