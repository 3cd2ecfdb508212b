#include "kiv/lsp/front_end.hpp"

#include <algorithm>

#include "kiv/lex/lexer.hpp"
#include "kiv/parse/parser.hpp"

namespace kiv::lsp {

ParsedText parse_text(std::string_view text) {
  lex::LexedSource lexed = lex::lex(text, 0);
  std::vector<lex::Token> tokens = lexed.tokens;
  parse::ParseResult result = parse::parse_source(std::move(lexed));
  return ParsedText{std::move(tokens), std::move(result.program), std::move(result.diagnostics)};
}

namespace {

bool is_layout(lex::TokenKind k) {
  using K = lex::TokenKind;
  return k == K::Newline || k == K::Indent || k == K::Dedent || k == K::Eof;
}

}  // namespace

Span statement_extent(const ParsedText& parsed, const parse::Stmt& stmt) {
  Span start = stmt.span();
  if (auto* e = stmt.as<parse::Stmt::ExprStmt>(); e && e->expr) start = e->expr->full_span();
  const auto& tokens = parsed.tokens;
  auto it = std::lower_bound(tokens.begin(), tokens.end(), start.start,
                             [](const lex::Token& t, uint32_t at) { return t.span.start < at; });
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
      if (--depth <= 0) break;
    } else if (it->kind == K::Newline) {
      bool block_follows = it + 1 != tokens.end() && (it + 1)->kind == K::Indent;
      if (depth == 0 && !block_follows) break;
    }
    if (!is_layout(it->kind)) extent.end = std::max(extent.end, it->span.end);
  }
  return extent;
}

}  // namespace kiv::lsp
