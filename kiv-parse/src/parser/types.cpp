// Type expressions: union, intersection, postfix suffixes and primaries.
#include "parser/parser.hpp"
#include "scratch_list.hpp"

namespace kiv::parse {

using lex::TokenKind;

namespace {

// Stands in where no type could be read: nesting that enter() refuses, a token that starts no
// type, or a minus without an integer after it.
constexpr std::string_view kUnknown = "Unknown";

constexpr const char* kIndexSignatureMessage =
    "a `{ Key: Value }` index-signature type has exactly one entry; multiple entries look like a "
    "record";
constexpr const char* kIndexSignatureHint =
    "for a record type, quote each field key, e.g. { \"field\": Type, \"other\": Type }. A bare "
    "`name: T` is parsed as a { KeyType: ValueType } map/index-signature, so `name` is read as a "
    "type name.";

}  // namespace

// Unions bind loosest: each member is a whole intersection, so `A & B | C` is the union of `A & B`
// and `C`. A type without a `|` is returned as it is, with no Union around it.
TypeExpr* Parser::parse_type() {
  if (!enter()) return make_type(TypeExpr::Named{kUnknown, prev_span()});
  TypeExpr* first = parse_intersection_type();
  bool is_union = check(TokenKind::Pipe);
  if (!is_union && check(TokenKind::Newline)) {
    // Looks past the line breaks without consuming them, so `A` with `| B` on the next line is one
    // union, while a type that ends its line leaves the break for the caller.
    uint32_t i = pos;
    while (kind_at(i) == TokenKind::Newline && i < tokens_.size()) ++i;
    is_union = i < tokens_.size() && kind_at(i) == TokenKind::Pipe;
  }
  if (!is_union) {
    leave();
    return first;
  }
  ScratchList<TypeExpr*> members(scratch());
  members.push_back(first);
  for (;;) {
    skip_newlines();
    if (!check(TokenKind::Pipe)) break;
    advance();
    skip_newlines();
    members.push_back(parse_intersection_type());
  }
  leave();
  return make_type(TypeExpr::Union{to_list(members), Span{}});
}

// Accepts the form in which the first member has a `|` before it too, as in `| A | B`. With a
// single member, `| A` is just `A`.
TypeExpr* Parser::parse_type_with_leading_pipe() {
  if (!check(TokenKind::Pipe)) return parse_type();
  ScratchList<TypeExpr*> members(scratch());
  while (check(TokenKind::Pipe)) {
    advance();
    skip_newlines();
    members.push_back(parse_intersection_type());
    skip_newlines();
  }
  if (members.size() == 1) return members.front();
  return make_type(TypeExpr::Union{to_list(members), Span{}});
}

TypeExpr* Parser::parse_intersection_type() {
  TypeExpr* first = parse_primary_type();
  if (!check(TokenKind::Amp)) return first;
  ScratchList<TypeExpr*> members(scratch());
  members.push_back(first);
  while (check(TokenKind::Amp)) {
    advance();
    skip_newlines();
    members.push_back(parse_primary_type());
  }
  return make_type(TypeExpr::Intersection{to_list(members), Span{}});
}

TypeExpr* Parser::parse_primary_type() {
  // The flag is taken and cleared at once, even if enter() then refuses, so it applies to this one
  // primary and not to types nested inside it. Only a parenthesised type makes use of it.
  bool return_type_context = in_lambda_return_type;
  in_lambda_return_type = false;
  if (!enter()) return make_type(TypeExpr::Named{kUnknown, prev_span()});
  const lex::Token& tok = current();
  TypeExpr* ty;
  switch (tok.kind) {
    case TokenKind::Minus:
      advance();
      if (check(TokenKind::IntLit)) {
        // Two's-complement negation, so the minimum value cannot overflow.
        int64_t value = static_cast<int64_t>(0 - static_cast<uint64_t>(int_of(current())));
        advance();
        ty = make_type(TypeExpr::IntLiteral{value, span_of(tok)});
      } else {
        ty = make_type(TypeExpr::Named{kUnknown, span_of(tok)});
      }
      break;
    case TokenKind::IntLit:
      advance();
      ty = make_type(TypeExpr::IntLiteral{int_of(tok), span_of(tok)});
      break;
    case TokenKind::StringLit:
      advance();
      ty = make_type(TypeExpr::StringLiteral{text_of(tok), span_of(tok)});
      break;
    case TokenKind::Ident:
      // `keyof` arrives as an ordinary identifier and is recognised by its text. Its operand is a
      // primary with its suffixes, so `keyof T[]` means `keyof (T[])`. Returning here skips the
      // suffix loop below, hence the separate leave().
      if (text_of(tok) == "keyof") {
        advance();
        TypeExpr* operand = parse_primary_type();
        leave();
        return make_type(TypeExpr::KeyOf{operand, span_of(tok)});
      }
      ty = parse_generic_or_named();
      break;
    case TokenKind::LParen: ty = parse_paren_type(return_type_context); break;
    case TokenKind::LBrace: {
      bool failed_index_signature = false;
      ty = parse_brace_type(failed_index_signature);
      if (failed_index_signature) {
        leave();
        return ty;
      }
      break;
    }
    case TokenKind::LBracket: {
      advance();
      ScratchList<TypeExpr*> elements(scratch());
      while (!past_end() && !check(TokenKind::RBracket) && !check(TokenKind::Eof)) {
        uint32_t begin = pos;
        elements.push_back(parse_type());
        if (check(TokenKind::Comma)) advance();
        ensure_progress(begin);
      }
      expect(TokenKind::RBracket);
      ty = make_type(TypeExpr::Tuple{to_list(elements), span_of(tok)});
      break;
    }
    default:
      // The token is consumed even though it starts no type, so the loops over tuple elements and
      // parameters move on.
      advance();
      ty = make_type(TypeExpr::Named{kUnknown, span_of(tok)});
      break;
  }
  // Suffixes are applied before control returns to the intersection and union loops, so `A | B[]`
  // is `A | (B[])`.
  ty = parse_postfix_type(ty);
  leave();
  return ty;
}

TypeExpr* Parser::parse_generic_or_named() {
  Span span = span_of(current());
  Name name = expect_ident();
  if (!check(TokenKind::Lt)) return make_type(TypeExpr::Named{name, span});
  advance();
  ScratchList<TypeExpr*> args(scratch());
  for (;;) {
    args.push_back(parse_type());
    if (!check(TokenKind::Comma)) break;
    advance();
  }
  expect(TokenKind::Gt);
  return make_type(TypeExpr::Generic{name, to_list(args), span});
}

// Wraps from left to right: `T[][K]` is first an array of `T`, then an access into that array by
// `K`. One token after the `[` decides between the two forms.
TypeExpr* Parser::parse_postfix_type(TypeExpr* ty) {
  while (check(TokenKind::LBracket)) {
    if (kind_at(pos + 1) == TokenKind::RBracket) {
      advance();
      advance();
      ty = make_type(TypeExpr::Array{ty, Span{}});
      continue;
    }
    Span span = span_of(current());
    advance();
    TypeExpr* index = parse_type();
    expect(TokenKind::RBracket);
    ty = make_type(TypeExpr::IndexedAccess{ty, index, span});
  }
  return ty;
}

// Reads the parenthesised list before knowing what it is. `(A)` alone is only grouping and gives
// back `A`, while a following `=>` turns the same list into parameters.
TypeExpr* Parser::parse_paren_type(bool return_type_context) {
  advance();
  ScratchList<TypeExpr*> params(scratch());
  bool comma_seen = false;
  while (!past_end() && !check(TokenKind::RParen) && !check(TokenKind::Eof)) {
    uint32_t begin = pos;
    params.push_back(parse_type());
    if (check(TokenKind::Comma)) {
      advance();
      comma_seen = true;
    }
    ensure_progress(begin);
  }
  expect(TokenKind::RParen);
  // `(A) => B` as a lambda's return type leaves the lambda's own `=>` alone.
  if (!comma_seen && return_type_context && params.size() == 1 && params.front()->is<TypeExpr::Function>())
    return params.front();
  // An empty list or one with a comma can only be parameters, so the arrow is demanded there even
  // if it is not the next token.
  if (check(TokenKind::Arrow) || comma_seen || params.size() != 1) {
    expect(TokenKind::Arrow);
    TypeExpr* result = parse_type();
    return make_type(TypeExpr::Function{to_list(params), result, Span{}});
  }
  return params.front();
}

// An IndexSignature or a Record; after a failed index signature the empty
// Record takes no postfix suffixes.
TypeExpr* Parser::parse_brace_type(bool& failed_index_signature) {
  Span open = span_of(current());
  advance();
  skip_newlines();
  // An identifier before the colon makes this an index signature, while record fields have string
  // keys. An empty `{}` falls through to the record loop and gives a Record without fields.
  if (check(TokenKind::Ident) && kind_at(pos + 1) == TokenKind::Colon) {
    TypeExpr* key = parse_type();
    expect(TokenKind::Colon);
    TypeExpr* value = parse_type();
    skip_newlines();
    if (check(TokenKind::Ident) || check(TokenKind::Comma)) {
      report(kIndexSignatureMessage, span_of(current()), kIndexSignatureHint);
      // Starts at 1 for the brace consumed above, so the skip ends after the matching closer: from
      // the comma in `{ a: X, b: { c: Y } }` the depth goes 1, 2, 1, 0.
      int depth = 1;
      while (!past_end() && !check(TokenKind::Eof)) {
        TokenKind k = kind();
        advance();
        if (k == TokenKind::LBrace) ++depth;
        if (k == TokenKind::RBrace && --depth == 0) break;
      }
      failed_index_signature = true;
      return make_type(TypeExpr::Record{{}, open});
    }
    expect(TokenKind::RBrace);
    return make_type(TypeExpr::IndexSignature{key, value, open});
  }
  ScratchList<TypeRecordField> fields(scratch());
  // Commas between fields are optional, and the loop stops at the first token that is not a
  // string; expect() then demands the closing brace.
  while (!past_end() && check(TokenKind::StringLit)) {
    Name key = text_of(current());
    advance();
    expect(TokenKind::Colon);
    TypeExpr* ty = parse_type();
    fields.push_back(TypeRecordField{key, ty});
    if (check(TokenKind::Comma)) advance();
    skip_newlines();
  }
  expect(TokenKind::RBrace);
  return make_type(TypeExpr::Record{to_list(fields), open});
}

}  // namespace kiv::parse
