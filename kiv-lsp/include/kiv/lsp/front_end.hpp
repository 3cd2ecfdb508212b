#pragma once
// The one place the server lexes and parses a text (file id 0 throughout).
#include <string_view>
#include <vector>

#include "kiv/common/diagnostic.hpp"
#include "kiv/lex/token.hpp"
#include "kiv/parse/program.hpp"

namespace kiv::lsp {

struct ParsedText {
  lex::TokenBuffer tokens;  // the lexer's, ending with Eof; texts live in `program`
  parse::Program program;
  std::vector<Diagnostic> diagnostics;  // the parser's, in the order found
};

ParsedText parse_text(std::string_view text);

// A top-level statement from its first to its last token; the parser's own span of
// a statement is only its keyword or anchor.
// Works for nested statements too: it follows the layout from the statement's first token.
Span statement_extent(const ParsedText& parsed, const parse::Stmt& stmt);
// An expression from its first to its last token, brackets balanced: the
// parser's span of an expression may leave out the brackets around it or the
// closing bracket of its last part.
Span expression_extent(const ParsedText& parsed, const parse::Expr& expr);

}  // namespace kiv::lsp
