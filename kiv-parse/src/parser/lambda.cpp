// Lambdas and their look-aheads, indented and inline bodies, `if` and `match`.
#include "parser/parser.hpp"
#include "scratch_list.hpp"

namespace kiv::parse {

using lex::TokenKind;

namespace {

// These tokens belong to whatever surrounds the body and are left unconsumed. `else` is absent
// because only the branches of an `if` stop at it.
bool ends_inline_body(TokenKind k) {
  return k == TokenKind::Newline || k == TokenKind::RParen || k == TokenKind::RBracket || k == TokenKind::RBrace ||
         k == TokenKind::Comma || k == TokenKind::Dedent || k == TokenKind::Eof;
}

}  // namespace

// ---- look-aheads ----

bool Parser::is_paren_lambda_start() const {
  // Scans to the matching `)` and accepts if `=>` or a return type's `:` comes next, newlines
  // allowed between. Nothing is consumed. Only parentheses are counted: `((a), b)` goes 1, 2, 1,
  // 0.
  if (!check(TokenKind::LParen)) return false;
  int depth = 0;
  uint32_t i = pos;
  for (; i < tokens_.size(); ++i) {
    TokenKind k = tokens_[i].kind;
    if (k == TokenKind::Eof) return false;
    if (k == TokenKind::LParen) ++depth;
    if (k == TokenKind::RParen && --depth == 0) break;
  }
  if (i >= tokens_.size()) return false;
  ++i;
  while (i < tokens_.size() && tokens_[i].kind == TokenKind::Newline) ++i;
  TokenKind next = kind_at(i);
  return i < tokens_.size() && (next == TokenKind::Arrow || next == TokenKind::Colon);
}

bool Parser::is_generic_lambda_start() const {
  // Accepts just names and commas between the angle brackets, followed directly by `(`. For `<T,
  // U>(`, `i` starts at the comma, moves by 2 to the `>`, and the `(` is at `i + 1`.
  if (!check(TokenKind::Lt) || kind_at(pos + 1) != TokenKind::Ident) return false;
  uint32_t i = pos + 2;
  while (kind_at(i) == TokenKind::Comma && kind_at(i + 1) == TokenKind::Ident) i += 2;
  return i + 1 < tokens_.size() && kind_at(i) == TokenKind::Gt && kind_at(i + 1) == TokenKind::LParen;
}

bool Parser::is_short_lambda_start() const {
  uint32_t i = pos;
  if (check(TokenKind::Ident)) {
    ++i;
  } else if (check(TokenKind::LBracket) || check(TokenKind::LBrace)) {
    TokenKind open = kind();
    TokenKind close = open == TokenKind::LBracket ? TokenKind::RBracket : TokenKind::RBrace;
    // Only the opening bracket's own kind is counted, which is enough to find its partner in
    // balanced input: `{ a: [b] }` closes at the `}`.
    int depth = 0;
    for (; i < tokens_.size(); ++i) {
      TokenKind k = tokens_[i].kind;
      if (k == TokenKind::Eof) return false;
      if (k == open) ++depth;
      if (k == close && --depth == 0) break;
    }
    if (i >= tokens_.size()) return false;
    ++i;
  } else {
    return false;
  }
  while (i < tokens_.size() && tokens_[i].kind == TokenKind::Newline) ++i;
  return i < tokens_.size() && tokens_[i].kind == TokenKind::Arrow;
}

// ---- lambdas ----

Expr* Parser::parse_argument() {
  // The look-aheads must come before `parse_expr`, which would otherwise consume the parameters as
  // an ordinary expression.
  if (is_paren_lambda_start() || is_generic_lambda_start()) return parse_lambda();
  if (is_short_lambda_start()) return parse_short_lambda();
  return parse_expr();
}

Expr* Parser::parse_lambda_body() {
  if (check(TokenKind::Indent)) return parse_block();
  // The column passed is a placeholder: without `stop_at_else`, the first statement sets the
  // column itself.
  return parse_inline_body(false, 0);
}

Expr* Parser::parse_lambda() {
  Span start = span_of(current());
  if (!enter()) return null_at(start);
  ScratchList<Name> type_params(scratch());
  if (check(TokenKind::Lt)) {
    advance();
    for (;;) {
      type_params.push_back(expect_ident());
      if (!check(TokenKind::Comma)) break;
      advance();
    }
    expect(TokenKind::Gt);
  }
  // Steps over the `(` unchecked; the look-aheads in `parse_argument` have already established
  // that it is there.
  advance();
  skip_newlines();
  ScratchList<Param> params(scratch());
  while (!past_end() && !check(TokenKind::RParen) && !check(TokenKind::Eof)) {
    uint32_t begin = pos;
    Param param{parse_binding_pattern(), nullptr, nullptr};
    if (check(TokenKind::Colon)) {
      advance();
      param.ty = parse_type();
    }
    if (check(TokenKind::Eq) && kind_at(pos + 1) != TokenKind::Eq) {
      advance();
      skip_newlines();
      // Going through `parse_argument` lets a default value be a lambda itself.
      param.default_value = parse_argument();
    }
    params.push_back(param);
    if (check(TokenKind::Comma)) advance();
    skip_newlines();
    // Guards against looping forever on a token that none of the steps above consumed.
    ensure_progress(begin);
  }
  expect(TokenKind::RParen);
  TypeExpr* return_type = nullptr;
  if (check(TokenKind::Colon)) {
    advance();
    bool saved = in_lambda_return_type;
    // Raised only while the return type is parsed and then restored, since lambdas can nest. The
    // type has to stop before the `=>` expected next, which belongs to this lambda.
    in_lambda_return_type = true;
    return_type = parse_type();
    in_lambda_return_type = saved;
  }
  expect(TokenKind::Arrow);
  skip_newlines();
  Expr* body = parse_lambda_body();
  leave();
  // The body is dereferenced for the span, so body parsers return a null expression node, never a
  // null pointer.
  return make_expr(
      Expr::Lambda{to_list(type_params), to_list(params), return_type, body, start, start.to(body->full_span())});
}

Expr* Parser::parse_short_lambda() {
  Span start = span_of(current());
  if (!enter()) return null_at(start);
  Pattern* pattern;
  if (check(TokenKind::LBrace) || check(TokenKind::LBracket)) {
    pattern = parse_binding_pattern();
  } else {
    // A bare name becomes a binding pattern, so both lambda forms give the same node; this one has
    // a single parameter with no type or default.
    pattern = make_pattern(Pattern::Binding{expect_ident(), start});
  }
  ScratchList<Param> params(scratch());
  params.push_back(Param{pattern, nullptr, nullptr});
  skip_newlines();
  expect(TokenKind::Arrow);
  skip_newlines();
  Expr* body = parse_lambda_body();
  leave();
  return make_expr(Expr::Lambda{{}, to_list(params), nullptr, body, start, start.to(body->full_span())});
}

// ---- bodies ----

// One statement of a body: declarations go straight to `stmts`; an expression
// waits in `pending` until it is known whether it is the body's result.
void Parser::parse_body_statement(ScratchList<Stmt>& stmts, Expr*& pending) {
  bool declaration = check(TokenKind::Val) || check(TokenKind::Var);
  // Another statement follows, so the waiting expression was not the result. It is flushed before
  // the new one is parsed, which keeps source order. In `f()`, `val x = 1`, `x`, the call is
  // flushed when `val` is seen and `x` stays pending as the result.
  if (pending) {
    stmts.push_back(make_stmt(Stmt::ExprStmt{pending}));
    pending = nullptr;
  }
  if (declaration) {
    stmts.push_back(check(TokenKind::Val) ? parse_val(false) : parse_var(false));
  } else {
    pending = parse_statement_expr();
  }
}

Expr* Parser::finish_body(const ScratchList<Stmt>& stmts, Expr* pending, Span start) {
  // A body that is empty or ends in a declaration has a null result. A body of one expression is
  // returned as it is, without a block around it.
  Expr* result = pending ? pending : null_at(start);
  if (stmts.empty()) return result;
  return make_expr(Expr::Block{to_list(stmts), result, start, start.to(result->full_span())});
}

Expr* Parser::parse_block() {
  Span start = span_of(current());
  if (!enter()) return null_at(start);
  // Consumes the `Indent`, which callers check for first.
  advance();
  ScratchList<Stmt> stmts(scratch());
  Expr* pending = nullptr;
  for (;;) {
    skip_newlines();
    if (past_end() || check(TokenKind::Dedent) || check(TokenKind::Eof)) break;
    parse_body_statement(stmts, pending);
  }
  // The closing `Dedent` belongs to this block, but it is missing when the tokens run out first.
  if (check(TokenKind::Dedent)) advance();
  leave();
  return finish_body(stmts, pending, start);
}

// Parses statements until a closer or until one starts at or left of `column`. For an `if` branch
// the given column applies from the first statement on, so with the `if` at column 5, a token at
// column 5 ends the branch, possibly leaving it empty.
Expr* Parser::parse_inline_body(bool stop_at_else, uint32_t column) {
  Span start = span_of(current());
  if (!enter()) return null_at(start);
  ScratchList<Stmt> stmts(scratch());
  Expr* pending = nullptr;
  bool checking = stop_at_else;
  for (;;) {
    if (past_end() || ends_inline_body(kind())) break;
    if (stop_at_else && check(TokenKind::Else)) break;
    if (checking && column_of(current()) <= column) break;
    // Runs for the first statement of a body with no given column. If it starts at column 10, the
    // limit becomes 9, so a later statement at 10 is taken and one at 9 ends the body. The
    // subtraction is unsigned and needs columns counted from 1.
    if (!checking) column = column_of(current()) - 1;
    parse_body_statement(stmts, pending);
    checking = true;
  }
  leave();
  return finish_body(stmts, pending, start);
}

Expr* Parser::parse_expr_or_block() { return check(TokenKind::Indent) ? parse_block() : parse_expr(); }

// ---- conditionals ----

Expr* Parser::parse_if(uint32_t column) {
  Span start = span_of(current());
  if (!enter()) return null_at(start);
  advance();
  skip_newlines();
  Expr* condition = parse_expr();
  skip_newlines();
  // A break into an indented line before `then` gets this specific message ahead of the general
  // one from `expect`.
  if (check(TokenKind::Indent))
    report("`then` must appear on the same line as the condition: `if cond then ...`", span_of(current()));
  expect(TokenKind::Then);
  skip_newlines();
  Expr* then_branch = check(TokenKind::Indent) ? parse_block() : parse_inline_body(true, column);
  skip_newlines();
  Expr* else_branch = nullptr;
  // An `else` on a line that starts left of this `if`'s column is not consumed and stays for an
  // outer `if`. With column 5, a line starting at 3 is refused.
  if (check(TokenKind::Else) && line_start_column(pos) >= column) {
    advance();
    skip_newlines();
    if (check(TokenKind::Indent)) {
      else_branch = parse_block();
    } else if (check(TokenKind::If)) {
      // Passing the same column on anchors a whole `else if` chain to its first `if`.
      else_branch = parse_if(column);
    } else {
      else_branch = parse_inline_body(true, column);
    }
  }
  // Gives the node and the span below a branch to work with when there is no `else`.
  if (!else_branch) else_branch = null_at(start);
  leave();
  Span full = start.to(then_branch->full_span()).to(else_branch->full_span());
  return make_expr(Expr::If{condition, then_branch, else_branch, start, full});
}

Expr* Parser::parse_match() {
  Span start = span_of(current());
  if (!enter()) return null_at(start);
  advance();
  bool saved = in_match_subject;
  // Keeps `parse_comparison` from taking the first arm's `is` or `has` as a test on the subject.
  // It is restored before the arms, where such tests are allowed again.
  in_match_subject = true;
  Expr* subject = parse_expr();
  in_match_subject = saved;
  skip_newlines();
  ScratchList<MatchArm> arms(scratch());
  if (check(TokenKind::Indent)) {
    advance();
    for (;;) {
      skip_newlines();
      if (past_end() || check(TokenKind::Dedent) || check(TokenKind::Eof)) break;
      uint32_t begin = pos;
      // Indented arms are delimited by the `Dedent`, so no arm column is needed.
      arms.push_back(parse_match_arm(false, 0));
      ensure_progress(begin);
    }
    if (check(TokenKind::Dedent)) advance();
  } else {
    uint32_t arm_col = 0;
    for (;;) {
      // The closers that end the arms are none of these head kinds.
      TokenKind k = kind();
      if (k != TokenKind::Else && k != TokenKind::Is && k != TokenKind::Has && k != TokenKind::When) break;
      if (arms.empty()) {
        // The first inline arm fixes the column, and a head at any other column ends this match.
        // That is how the arms of nested matches are told apart.
        arm_col = column_of(current());
      } else if (column_of(current()) != arm_col) {
        // A head further left is remembered by position. Once this match is returned as an
        // operand, `parse_comparison` finds the position equal to `pos` and leaves the token
        // alone.
        if (column_of(current()) < arm_col) misaligned_arm_head = pos;
        break;
      }
      arms.push_back(parse_match_arm(true, arm_col));
    }
  }
  leave();
  // Without arms, the span ends at the subject instead of the last arm's body.
  Span full = start.to(arms.empty() ? subject->full_span() : arms.back().body->full_span());
  return make_expr(Expr::Match{subject, to_list(arms), start, full});
}

}  // namespace kiv::parse
