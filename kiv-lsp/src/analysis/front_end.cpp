#include "kiv/lsp/front_end.hpp"

namespace kiv::lsp {

ParsedText parse_text(std::string_view text) {
  ParsedText out;
  out.lexed = lex::lex(text, 0);
  return out;
}

}  // namespace kiv::lsp
