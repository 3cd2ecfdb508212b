// Primary expressions: literals, names, brackets, and the postfix chain.
#include <cstdlib>
#include <iterator>

#include "parser/parser.hpp"
#include "scratch_list.hpp"

namespace kiv::parse {

using lex::TokenKind;

namespace {

// Lists hold their expressions by value: a node parsed for one is copied in,
// and when it is the arena's latest allocation its own copy is given back.
Expr copied_out(Arena& arena, Expr* node) {
  // The copy must come before the release, because the arena may hand the node's bytes to its next
  // allocation. Nodes that the expression points to stay where they are.
  Expr copy = *node;
  arena.release_last(node, sizeof(Expr));
  return copy;
}

}  // namespace

Expr::IntLit Parser::int_literal(const lex::Token& tok) const {
  return Expr::IntLit{int_of(tok), tok.suffix(), span_of(tok), tok.negative};
}

// The head is handed to the postfix loop, which wraps it from the inside out: in `f(x)[0].y` the
// call is built first, then the index around it, then the member around both.
Expr* Parser::parse_primary() { return parse_postfix(parse_primary_head()); }

Expr* Parser::parse_primary_head() {
  // This stays a reference and is still read after advance(), in the literal cases for instance,
  // so advancing must not move or overwrite the token it refers to.
  const lex::Token& tok = current();
  switch (tok.kind) {
    case TokenKind::IntLit: advance(); return make_expr(int_literal(tok));
    case TokenKind::FloatLit: advance(); return make_expr(Expr::FloatLit{float_of(tok), tok.suffix(), span_of(tok)});
    case TokenKind::StringLit: advance(); return make_expr(Expr::StringLit{text_of(tok), span_of(tok)});
    case TokenKind::True: advance(); return make_expr(Expr::BoolLit{true, span_of(tok)});
    case TokenKind::False: advance(); return make_expr(Expr::BoolLit{false, span_of(tok)});
    case TokenKind::Null: advance(); return null_at(span_of(tok));
    case TokenKind::Ident: return parse_identifier();
    case TokenKind::InterpString: return parse_interp_string();
    case TokenKind::LBracket: return parse_bracketed(&Parser::parse_array);
    case TokenKind::LBrace: return parse_bracketed(&Parser::parse_object);
    case TokenKind::LParen: return parse_bracketed(&Parser::parse_paren_expr);
    // A `<` can begin an expression only as the start of a generic lambda. Otherwise it has no
    // left operand here and is handled like any stray token.
    case TokenKind::Lt:
      if (is_generic_lambda_start()) return parse_lambda();
      return parse_error_token();
    // The column passed on is that of the first token on the line, not of the `if` itself: for
    // `val v = if c then` it is the column of `val`.
    case TokenKind::If: return parse_if(line_start_column(pos));
    case TokenKind::Match: return parse_match();
    case TokenKind::Minus: return parse_leading_minus();
    case TokenKind::Semicolon:
      report("unexpected ';' — Kiv has no semicolons", span_of(tok), "separate statements with newlines, not ';'");
      advance();
      return null_at(span_of(tok));
    default: return parse_error_token();
  }
}

// Bracketed contents never inherit match-subject or arm-column restrictions.
Expr* Parser::parse_bracketed(Expr* (Parser::*inner)()) {
  // The caller's values are kept in locals, so nested brackets each put back what they found. An
  // inner parser must return normally for the two restores below to run.
  bool saved_subject = in_match_subject;
  std::optional<uint32_t> saved_arm = arm_column;
  in_match_subject = false;
  arm_column.reset();
  Expr* out = (this->*inner)();
  in_match_subject = saved_subject;
  arm_column = saved_arm;
  return out;
}

// Consumes the offending token whatever its kind, so a caller that loops gets past it, and stands
// a null in for the expression. Layout tokens are consumed the same way but without a report.
Expr* Parser::parse_error_token() {
  Span span = span_of(current());
  TokenKind k = kind();
  if (k != TokenKind::Newline && k != TokenKind::Indent && k != TokenKind::Dedent)
    report("unexpected token " + current_debug(), span);
  advance();
  return null_at(span);
}

// Builds `-x` as the subtraction `0 - x`, with the zero and the Binary both placed at the minus
// sign. The operand is a whole primary with its postfix chain, so `-a.b` negates `a.b`, while in
// `-a * b` the minus covers `a` alone.
Expr* Parser::parse_leading_minus() {
  Span span = span_of(current());
  advance();
  Expr* operand;
  // Each further `-` comes back here through parse_primary(), so a run of them is bounded by
  // enter(). When that refuses, the operand becomes null, and leave() is not called because
  // nothing was entered.
  if (enter()) {
    operand = parse_primary();
    leave();
  } else {
    operand = null_at(span);
  }
  Expr* zero = make_expr(Expr::IntLit{0, std::nullopt, span});
  return make_expr(Expr::Binary{zero, operand, span, BinOp::Sub});
}

Expr* Parser::parse_identifier() {
  Span span = span_of(current());
  Name name = expect_ident();
  // An assignment is read as a primary, so it can stand as an operand: `1 + x = 2` becomes `1 + (x
  // = 2)`, and the value takes all that parse_expr_or_block() reads. An `=` with another `=` token
  // right after it is not taken as an assignment.
  if (check(TokenKind::Eq) && kind_at(pos + 1) != TokenKind::Eq) {
    advance();
    skip_newlines();
    Expr* value = parse_expr_or_block();
    return make_expr(Expr::Assign{name, value, span});
  }
  return make_expr(Expr::Ident{name, span});
}

// Each hole is parsed by its own parser whose diagnostics are dropped: the
// lexer already fixed what the hole holds, and only its first expression counts.
Expr* Parser::parse_interp_string() {
  const lex::Token& tok = current();
  advance();
  ScratchList<StringPart> parts(scratch());
  for (const lex::InterpPart& part : src_->parts_of(tok)) {
    if (part.kind == lex::InterpPart::Kind::Literal) {
      parts.push_back(StringPart{StringPart::Kind::Literal, part.text, nullptr});
      continue;
    }
    Parser hole(*this, src_->tokens_of(part));
    // The hole is parsed to its end before the push, so any scratch list it built is gone again
    // when `parts` grows.
    parts.push_back(StringPart{StringPart::Kind::Expr, {}, hole.parse_expr()});
    hole.skip_newlines();
    bool unread = !hole.check(TokenKind::Eof);
    // Leftover tokens are reported only if the hole has no problem of its own yet. `${a b}`
    // reports the unread `b`, but `${a + ) b}` has already reported the `)`, so its `b` adds no
    // second message.
    if (hole.diagnostics.empty() && unread) hole.report("unexpected " + hole.current_debug(), span_of(hole.current()));
    // Once set, the flag stays set, and it also takes in the holes nested inside this one. The
    // messages gathered below go to hole_diagnostics, so a text whose only problems lie in holes
    // still parses with empty diagnostics.
    hole_tokens_unread = hole_tokens_unread || unread || hole.hole_tokens_unread;
    // Moved, not copied: a hole's problems pass up through every hole around it.
    for (Diagnostics* from : {&hole.diagnostics, &hole.hole_diagnostics})
      hole_diagnostics.insert(hole_diagnostics.end(), std::make_move_iterator(from->begin()),
                              std::make_move_iterator(from->end()));
  }
  return make_expr(Expr::InterpString{to_list(parts), span_of(tok)});
}

// Must be called at a comma, which it consumes along with the line breaks after it. The comma's
// span is taken first so that the report points at the comma and not at the closer.
void Parser::check_trailing_comma(TokenKind closer, const char* message) {
  Span comma = span_of(current());
  advance();
  skip_newlines();
  // getenv() returns null only when the variable is unset, so setting it to any value, even an
  // empty one, silences the report.
  if (check(closer) && std::getenv("KIV_FMT_ALLOW_TRAILING_COMMA") == nullptr) report(message, comma);
}

Expr* Parser::parse_array() {
  Span start = span_of(current());
  advance();
  skip_newlines();
  ScratchList<ArrayElement> elements(scratch());
  // A comma between elements is consumed when present but not demanded; the loop runs until the
  // closer or the end of the tokens. The start position of each round goes to ensure_progress(),
  // the guard against a round that consumes nothing.
  while (!past_end() && !check(TokenKind::RBracket) && !check(TokenKind::Eof)) {
    uint32_t begin = pos;
    if (check(TokenKind::DotDotDot)) {
      advance();
      elements.push_back(ArrayElement{ArrayElement::Kind::Spread, parse_expr()});
    } else {
      elements.push_back(ArrayElement{ArrayElement::Kind::Item, parse_expr()});
    }
    if (check(TokenKind::Comma))
      check_trailing_comma(TokenKind::RBracket, "trailing comma is not allowed in array literals");
    skip_newlines();
    ensure_progress(begin);
  }
  expect(TokenKind::RBracket);
  // The extent is taken after expect(), so that prev_span() is the closing bracket and the array's
  // full span covers both ends.
  return make_expr(Expr::Array{to_list(elements), start, start.to(prev_span())});
}

Expr* Parser::parse_object() {
  Span start = span_of(current());
  advance();
  skip_newlines();
  ScratchList<ObjectField> fields(scratch());
  while (!past_end() && !check(TokenKind::RBrace) && !check(TokenKind::Eof)) {
    uint32_t begin = pos;
    const lex::Token& tok = current();
    if (tok.kind == TokenKind::DotDotDot) {
      advance();
      fields.push_back(ObjectField{ObjectField::Kind::Spread, nullptr, parse_expr()});
    } else if (tok.kind == TokenKind::Ident && kind_at(pos + 1) != TokenKind::Colon) {
      advance();
      // Shorthand: `{ a }` means `{ "a": a }`, so one token yields both the string key and the
      // identifier value, with the same text and span.
      Expr* key = make_expr(Expr::StringLit{text_of(tok), span_of(tok)});
      Expr* value = make_expr(Expr::Ident{text_of(tok), span_of(tok)});
      fields.push_back(ObjectField{ObjectField::Kind::Field, key, value});
    } else {
      // An unquoted key is reported once, then parsed like any other key, so the field stays in
      // the tree and its colon and value are read as usual.
      if (tok.kind == TokenKind::Ident)
        report("object keys must be quoted strings", span_of(tok),
               "use a quoted key: \"" + std::string(text_of(tok)) + "\"");
      Expr* key = parse_expr();
      expect(TokenKind::Colon);
      skip_newlines();
      Expr* value = parse_expr();
      fields.push_back(ObjectField{ObjectField::Kind::Field, key, value});
    }
    if (check(TokenKind::Comma))
      check_trailing_comma(TokenKind::RBrace, "trailing comma is not allowed in object literals");
    skip_newlines();
    ensure_progress(begin);
  }
  expect(TokenKind::RBrace);
  return make_expr(Expr::Object{to_list(fields), start, start.to(prev_span())});
}

// Tells four forms apart: a lambda, the empty tuple `()`, a grouped `(a)`, which returns `a`
// itself with no node for the parentheses, and a tuple, for which one comma is enough, so `(a,)`
// has one element.
Expr* Parser::parse_paren_expr() {
  Span start = span_of(current());
  if (is_paren_lambda_start()) return parse_lambda();
  advance();
  skip_newlines();
  if (check(TokenKind::RParen)) {
    advance();
    return make_expr(Expr::Tuple{{}, start});
  }
  Expr* first = parse_expr();
  Expr* value;
  if (check(TokenKind::Comma)) {
    ScratchList<Expr> elements(scratch());
    // Copied before the next element is parsed, since only the arena's latest allocation can be
    // given back.
    elements.push_back(copied_out(program_->arena, first));
    while (check(TokenKind::Comma)) {
      advance();
      skip_newlines();
      if (check(TokenKind::RParen)) break;
      elements.push_back(copied_out(program_->arena, parse_expr()));
    }
    skip_newlines();
    expect(TokenKind::RParen);
    value = make_expr(Expr::Tuple{to_list(elements), start});
  } else {
    skip_newlines();
    expect(TokenKind::RParen);
    value = first;
  }
  // Handled here and not left to parse_postfix(), which would start the extent at the value's own
  // span: for `(a).b` that begins at `a`, while `start` is the opening parenthesis. Later links
  // build on this member's extent and so include it too.
  if (check(TokenKind::Dot)) value = parse_member(value, start);
  return value;
}

// Expects the `(` to be consumed already and leaves the `)` to the caller. A trailing comma is no
// error here; it is handed back through the flag, so that `f(a,)` can be told from `f(a)`.
List<Expr> Parser::parse_call_args(bool& trailing_comma) {
  trailing_comma = false;
  skip_newlines();
  if (check(TokenKind::RParen)) return {};
  Expr first = copied_out(program_->arena, parse_argument());
  ScratchList<Expr> args(scratch());
  args.push_back(first);
  while (check(TokenKind::Comma)) {
    advance();
    skip_newlines();
    if (check(TokenKind::RParen)) {
      trailing_comma = true;
      break;
    }
    skip_newlines();
    args.push_back(copied_out(program_->arena, parse_argument()));
  }
  skip_newlines();
  return to_list(args);
}

// At a Dot: `object.name` or `object.name(args)`; the extent runs from `extent_start`.
Expr* Parser::parse_member(Expr* object, Span extent_start) {
  Span dot = span_of(current());
  advance();
  skip_newlines();
  Span name_span = span_of(current());
  Name name = expect_ident();
  // Assigned only when a `(` follows the name, which keeps `a.b` apart from `a.b()`, whose
  // argument list is present but empty.
  OptList<Expr> args;
  bool trailing = false;
  if (check(TokenKind::LParen)) {
    advance();
    args = parse_call_args(trailing);
    expect(TokenKind::RParen);
  }
  return make_expr(Expr::Member{object, name, args, trailing, name_span, dot, extent_start.to(prev_span())});
}

// A run of line breaks (and layout) followed by `.name` continues a chain.
bool Parser::continues_with_member() const {
  // Looks ahead without moving `pos`, so when no `.` follows, the line break is still there to end
  // the statement.
  for (uint32_t i = pos; i < tokens_.size(); ++i) {
    TokenKind k = tokens_[i].kind;
    if (k == TokenKind::Newline || k == TokenKind::Indent || k == TokenKind::Dedent) continue;
    return k == TokenKind::Dot;
  }
  return false;
}

Expr* Parser::parse_postfix(Expr* expr) {
  // A Dedent just before this point means the expression ended with a block, so a `(` or `[` here
  // starts something new instead of calling or indexing that expression.
  bool after_dedent = pos > 0 && pos - 1 < tokens_.size() && tokens_[pos - 1].kind == TokenKind::Dedent;
  for (;;) {
    const lex::Token& tok = current();
    // A line break consumed before this token (after an `if` without `else`)
    // leaves it without newline_before; the Newline token before it tells.
    bool after_break = pos > 0 && pos - 1 < tokens_.size() && tokens_[pos - 1].kind == TokenKind::Newline;
    // Asked only for `(` and `[`, which can also begin an expression of their own: `f` with `(a)`
    // on the next line is two expressions. A `.` cannot, so it joins across lines.
    bool same_line = !after_dedent && !after_break && !tok.newline_before;
    if (tok.kind == TokenKind::LParen && same_line) {
      advance();
      bool trailing = false;
      List<Expr> args = parse_call_args(trailing);
      expect(TokenKind::RParen);
      expr = make_expr(Expr::Call{expr, args, trailing, span_of(tok), expr->full_span().to(prev_span())});
    } else if (tok.kind == TokenKind::Dot) {
      expr = parse_member(expr, expr->full_span());
    } else if (tok.kind == TokenKind::LBracket && same_line) {
      advance();
      Expr* index = parse_expr();
      expect(TokenKind::RBracket);
      if (check(TokenKind::Eq) && kind_at(pos + 1) != TokenKind::Eq) {
        advance();
        skip_newlines();
        Expr* value = check(TokenKind::Indent) ? parse_block() : parse_expr();
        // Returns at once, because the value has already taken the rest: in `a[0] = b.c` the `.c`
        // belongs to `b`.
        return make_expr(Expr::IndexAssign{expr, index, value, span_of(tok), expr->full_span().to(value->full_span())});
      }
      expr = make_expr(Expr::Index{expr, index, span_of(tok), expr->full_span().to(prev_span())});
    } else if (tok.kind == TokenKind::Newline && continues_with_member()) {
      while (check(TokenKind::Newline) || check(TokenKind::Indent) || check(TokenKind::Dedent)) advance();
      continue;
    } else {
      return expr;
    }
    // The block's end matters for the first link only; after `.name`, a `(` or `[` on the same
    // line belongs to the chain again.
    after_dedent = false;
  }
}

// Column of the first token on the line holding tokens_[index]. Asked at
// every `if` and `else`. A hole's tokens hold no line break, nor does a line
// of minified text, so walking back from each one to its line's start would
// cost the square of such a line: the answer for the token asked about last
// is kept, and a token after it walks back no further than to it.
uint32_t Parser::line_start_column(uint32_t index) const {
  if (tokens_.empty()) return 1;
  if (index >= tokens_.size()) index = static_cast<uint32_t>(tokens_.size()) - 1;
  const bool after_last = last_line_start_.known && index >= last_line_start_.index;
  // With the answer for token 40 kept as column 5, a question about token 45 looks at tokens 45
  // down to 41 and, finding no line break, answers 5. A question about an earlier token than the
  // kept one walks back as far as needed.
  const uint32_t stop = after_last ? last_line_start_.index : 0;
  std::optional<uint32_t> column;
  for (uint32_t i = index; i > stop && !column; --i) {
    // Outside brackets the line break is a token of its own, and the token
    // after it carries no newline_before.
    const TokenKind before = tokens_[i - 1].kind;
    if (tokens_[i].newline_before || before == TokenKind::Newline || before == TokenKind::Indent ||
        before == TokenKind::Dedent)
      column = column_of(tokens_[i]);
  }
  if (!column) column = after_last ? last_line_start_.column : column_of(tokens_[0]);
  // Stored even though the method is const. The kept answer holds only as long as tokens_ does not
  // change.
  last_line_start_ = {true, index, *column};
  return *column;
}

}  // namespace kiv::parse
