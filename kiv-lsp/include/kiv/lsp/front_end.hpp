#pragma once
// The one place the server lexes and parses a text (file id 0 throughout).
#include <string_view>
#include <vector>

#include "kiv/common/diagnostic.hpp"
#include "kiv/lex/lexer.hpp"
#include "kiv/parse/program.hpp"

namespace kiv::lsp {

struct ParsedText {
  lex::LexedSource lexed;
  parse::Program program;
  std::vector<Diagnostic> diagnostics;  // the parser's, in the order found
};

ParsedText parse_text(std::string_view text);

}  // namespace kiv::lsp
