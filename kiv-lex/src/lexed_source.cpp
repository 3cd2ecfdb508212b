#include "kiv/lex/lexer.hpp"

namespace kiv::lex {

std::span<const InterpPart> LexedSource::parts_of(const Token& interp_string) const {
  if (interp_string.kind != TokenKind::InterpString) return {};
  const IndexRange r = interp_string.parts;
  if (r.first > interp_parts.size() || r.count > interp_parts.size() - r.first) return {};
  return {interp_parts.data() + r.first, r.count};
}

std::span<const Token> LexedSource::tokens_of(const InterpPart& hole) const {
  if (hole.kind != InterpPart::Kind::Expr) return {};
  const IndexRange r = hole.tokens;
  if (r.first > hole_tokens.size() || r.count > hole_tokens.size() - r.first) return {};
  return {hole_tokens.data() + r.first, r.count};
}

}  // namespace kiv::lex
