// Patterns of `is`/`has` tests and match arms, binding targets, and match arms.
#include "kiv/common/unicode.hpp"
#include "kiv/common/utf8.hpp"
#include "parser/parser.hpp"
#include "scratch_list.hpp"

namespace kiv::parse {

using lex::TokenKind;

namespace {

// Tells a type name from a binding in parse_pattern: `Foo` is upper case, while `foo`, `_foo` and
// an empty name are not. ASCII is settled by the first byte. Otherwise the first four bytes are
// decoded, the longest a UTF-8 character can be, and just the first character counts.
bool starts_upper_case(std::string_view name) {
  if (name.empty()) return false;
  unsigned char c = static_cast<unsigned char>(name[0]);
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  std::u32string chars = decode_utf8(name.substr(0, 4));
  return !chars.empty() && is_uppercase(chars[0]);
}

}  // namespace

// `tok` refers to the token itself, not to the cursor, so its span and text still read correctly
// after advance().
Pattern* Parser::parse_pattern() {
  const lex::Token& tok = current();
  switch (tok.kind) {
    case TokenKind::LBrace: return parse_record_pattern();
    case TokenKind::LBracket: return parse_array_pattern();
    case TokenKind::Ident: {
      Name name = expect_ident();
      if (starts_upper_case(name)) return make_pattern(Pattern::TypeName{name, span_of(tok)});
      return make_pattern(Pattern::Binding{name, span_of(tok)});
    }
    // `null` becomes a type name like an upper-case identifier, not a literal as `true` and
    // `false` do.
    case TokenKind::Null: advance(); return make_pattern(Pattern::TypeName{"Null", span_of(tok)});
    case TokenKind::True:
    case TokenKind::False:
      advance();
      return make_pattern(Pattern::Literal{make_expr(Expr::BoolLit{tok.kind == TokenKind::True, span_of(tok)})});
    case TokenKind::StringLit:
      advance();
      return make_pattern(Pattern::Literal{make_expr(Expr::StringLit{text_of(tok), span_of(tok)})});
    case TokenKind::IntLit: advance(); return make_pattern(Pattern::Literal{make_expr(int_literal(tok))});
    case TokenKind::FloatLit:
      advance();
      return make_pattern(Pattern::Literal{make_expr(Expr::FloatLit{float_of(tok), tok.suffix(), span_of(tok)})});
    default: advance(); return make_pattern(Pattern::Wildcard{span_of(tok)});
  }
}

// Letter case plays no part here: `Foo` binds a name, where parse_pattern would read a type.
Pattern* Parser::parse_binding_pattern() {
  const lex::Token& tok = current();
  switch (tok.kind) {
    case TokenKind::Ident: return make_pattern(Pattern::Binding{expect_ident(), span_of(tok)});
    case TokenKind::LBracket: return parse_array_pattern();
    case TokenKind::LBrace: return parse_record_pattern();
    default: advance(); return make_pattern(Pattern::Wildcard{span_of(tok)});
  }
}

Pattern* Parser::parse_array_pattern() {
  Span open = span_of(current());
  // A failed enter() has not raised the depth, so this return skips leave(). The parser is then
  // bailing out, past_end() holds, and the loops of the enclosing patterns end without this one
  // consuming anything.
  if (!enter()) return make_pattern(Pattern::Wildcard{open});
  advance();
  skip_newlines();
  ScratchList<Pattern*> elements(scratch());
  OptName rest;
  while (!past_end() && !check(TokenKind::RBracket) && !check(TokenKind::Eof)) {
    uint32_t begin = pos;
    if (check(TokenKind::DotDotDot)) {
      advance();
      rest = expect_ident();
    } else {
      elements.push_back(parse_binding_pattern());
    }
    // The comma is not demanded, and one before the closing bracket is accepted.
    if (check(TokenKind::Comma)) advance();
    skip_newlines();
    ensure_progress(begin);
  }
  expect(TokenKind::RBracket);
  leave();
  return make_pattern(Pattern::Array{to_list(elements), rest, open});
}

Pattern* Parser::parse_record_pattern() {
  Span open = span_of(current());
  if (!enter()) return make_pattern(Pattern::Wildcard{open});
  advance();
  skip_newlines();
  ScratchList<ObjectPatternField> fields(scratch());
  OptName rest;
  while (!past_end() && !check(TokenKind::RBrace) && !check(TokenKind::Eof)) {
    uint32_t begin = pos;
    const lex::Token& tok = current();
    if (tok.kind == TokenKind::DotDotDot) {
      advance();
      rest = expect_ident();
      if (check(TokenKind::Comma)) advance();
      skip_newlines();
      // The `...` was already consumed, so this path needs no ensure_progress.
      continue;
    }
    if (tok.kind != TokenKind::StringLit) {
      Name name = expect_ident();
      // A plain name is both the key and the binding and takes no `:` after it; a renamed or
      // matched field needs a string key.
      fields.push_back({name, nullptr, make_pattern(Pattern::Binding{name, span_of(tok)})});
    } else {
      advance();
      Pattern* key_binding = make_pattern(Pattern::Binding{text_of(tok), span_of(tok)});
      if (!check(TokenKind::Colon)) {
        fields.push_back({text_of(tok), nullptr, key_binding});
      } else {
        advance();
        skip_newlines();
        const lex::Token& value = current();
        if (value.kind == TokenKind::StringLit) {
          advance();
          // `"kind": "ok"` keeps the literal `ok` beside a binding named `kind`, whereas `"kind":
          // k` has no literal and binds `k` through the nested pattern.
          fields.push_back({text_of(tok), make_expr(Expr::StringLit{text_of(value), span_of(value)}), key_binding});
        } else {
          fields.push_back({text_of(tok), nullptr, parse_binding_pattern()});
        }
      }
    }
    if (check(TokenKind::Comma)) advance();
    skip_newlines();
    // expect_ident does not move past a token that is no name: at the `1` of `{1}` it reports, a
    // field with an empty name is stored, and this call steps over the `1` so that the loop can
    // end.
    ensure_progress(begin);
  }
  expect(TokenKind::RBrace);
  leave();
  return make_pattern(Pattern::Record{to_list(fields), rest, open});
}

MatchArm Parser::parse_match_arm(bool aligned, uint32_t column) {
  Span span = span_of(current());
  ArmHead head;
  if (check(TokenKind::Is) || check(TokenKind::Has)) {
    head.kind = check(TokenKind::Is) ? ArmHead::Kind::Is : ArmHead::Kind::Has;
    advance();
    head.pattern = parse_pattern();
  } else {
    // Whatever is not `is` or `has` is consumed as the `else` head without a check, so the caller
    // must start an arm at a real head.
    advance();
    head.kind = ArmHead::Kind::Else;
  }
  Expr* guard = nullptr;
  if (check(TokenKind::When)) {
    advance();
    guard = parse_expr();
  }
  expect(TokenKind::Arrow);
  skip_newlines();
  Expr* body;
  if (check(TokenKind::Indent)) {
    body = parse_block();
  } else if (aligned) {
    // Matches nest, so the enclosing value, possibly none, is put back once this body is read;
    // otherwise the outer match's later arms would be judged by the inner column.
    std::optional<uint32_t> saved = arm_column;
    arm_column = column;
    body = parse_inline_body(true, column);
    arm_column = saved;
  } else {
    body = parse_expr();
  }
  // Leaves the cursor on the next arm's head or on whatever ends the match.
  skip_newlines();
  return MatchArm{head, guard, body, span};
}

}  // namespace kiv::parse
