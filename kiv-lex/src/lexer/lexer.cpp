#include "kiv/lex/lexer.hpp"

#include "kiv/common/utf8.hpp"

namespace kiv::lex {

LexedSource lex_chars(std::u32string chars, uint32_t file_id) {
  LexedSource out;
  out.file_id = file_id;
  out.chars = std::move(chars);
  Token eof;
  eof.kind = TokenKind::Eof;
  auto end = static_cast<uint32_t>(out.chars.size());
  eof.span = Span{file_id, end, end};
  out.tokens.push_back(eof);
  return out;
}

LexedSource lex(std::string_view source, uint32_t file_id) {
  return lex_chars(decode_utf8(source), file_id);
}

}  // namespace kiv::lex
