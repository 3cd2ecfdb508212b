#pragma once
// The one place the server lexes and parses a text (file id 0 throughout).
#include <string_view>
#include <vector>

#include "kiv/common/diagnostic.hpp"
#include "kiv/lex/token.hpp"
#include "kiv/parse/program.hpp"

namespace kiv::lsp {

struct ParsedText {
  std::vector<lex::Token> tokens;  // the lexer's, ending with Eof; texts live in `program`
  parse::Program program;
  std::vector<Diagnostic> diagnostics;  // the parser's, in the order found
};

ParsedText parse_text(std::string_view text);

// A top-level statement from its first to its last token; the parser's own span of
// a statement is only its keyword or anchor.
Span statement_extent(const ParsedText& parsed, const parse::Stmt& stmt);

}  // namespace kiv::lsp
