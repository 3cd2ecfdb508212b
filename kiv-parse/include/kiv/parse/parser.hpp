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
};
ParseResult parse_source(lex::LexedSource source);
// The same, handing the token list back instead of dropping it: kinds and
// offsets, for callers that look at where tokens are (their payload tables
// are dropped with the rest of the lexed source).
ParseResult parse_source(lex::LexedSource source, lex::TokenBuffer& tokens);
ParseResult parse_text(std::string_view text);

}  // namespace kiv::parse
