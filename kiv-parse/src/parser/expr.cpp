// Binary and prefix operator levels, loosest first; the call chain is the precedence.
#include <array>
#include <utility>

#include "parser/parser.hpp"

namespace kiv::parse {

using lex::TokenKind;

namespace {

// The span passed in is that of the operator, not of the whole expression. The aggregate's field
// order differs from the parameter order.
Expr::Binary binary(BinOp op, Expr* left, Expr* right, Span span) { return Expr::Binary{left, right, span, op}; }

// Tokens after an operand that some binary level below `??` acts on. After any
// other token every level would hand the operand straight back.
constexpr std::array<bool, lex::kTokenKindCount> kContinuesOperand = [] {
  std::array<bool, lex::kTokenKindCount> table{};
  for (TokenKind k :
       {TokenKind::Or, TokenKind::And, TokenKind::Pipe, TokenKind::Caret, TokenKind::Amp, TokenKind::EqEq,
        TokenKind::NotEq, TokenKind::Eq, TokenKind::Is, TokenKind::Has, TokenKind::Lt, TokenKind::LtEq, TokenKind::Gt,
        TokenKind::GtEq, TokenKind::Plus, TokenKind::Minus, TokenKind::Star, TokenKind::Slash, TokenKind::Percent})
    table[static_cast<std::size_t>(k)] = true;
  return table;
}();

// The operators that a line may begin with to continue the line before.
bool continues_on_next_line(TokenKind k) {
  // These are the operators whose levels go through `parse_single_op_level`, which looks past
  // newlines; the two must stay in step. A line starting with `+` or `==` does not continue the
  // previous one.
  return k == TokenKind::Or || k == TokenKind::And || k == TokenKind::Pipe || k == TokenKind::Caret ||
         k == TokenKind::Amp;
}

}  // namespace

// Whether the binary levels have anything to do after the operand just parsed.
bool Parser::operand_continues() const {
  TokenKind k = kind();
  if (k != TokenKind::Newline) return kContinuesOperand[static_cast<std::size_t>(k)];
  // Only peeks: `pos` stays put, so if no operator follows, the newlines are still there for the
  // caller to end the statement on.
  uint32_t i = pos;
  while (kind_at(i) == TokenKind::Newline) ++i;
  return continues_on_next_line(kind_at(i));
}

// Most operands stand alone: parse the first one, and enter the levels with it
// only when an operator follows.
Expr* Parser::parse_operator_chain() {
  Expr* operand = parse_unary();
  if (!operand_continues()) return operand;
  // Hands the parsed operand down to `parse_unary`, which the levels reach before consuming any
  // token. For `a + b`, `a` is parsed here, `parse_or` descends and gets `a` back at the bottom,
  // and `parse_additive` then takes the `+`.
  pending_operand_ = operand;
  return parse_or();
}

void Parser::report_mixed_coalesce(Span span) {
  report("cannot mix `||`/`&&` and `??` without parentheses", span,
         "wrap the `||`/`&&` sub-expression in parentheses, e.g. `(a || b) ?? c` or `a ?? (b || c)`");
}

Expr* Parser::parse_expr() {
  if (!enter()) return null_at(prev_span());
  bool saved = saw_logical_op;
  saw_logical_op = false;
  const uint32_t outer_continuations = std::exchange(continuation_indents_, 0);
  Expr* left = parse_operator_chain();
  // Must be read before the loop, which clears the flag for each right operand.
  bool left_has_logical = saw_logical_op;
  bool first = true;
  for (;;) {
    skip_newlines_before(TokenKind::QuestionQuestion);
    if (!check(TokenKind::QuestionQuestion)) break;
    Span span = span_of(current());
    if (first && left_has_logical) report_mixed_coalesce(span);
    first = false;
    advance();
    skip_line_break_after_operator();
    saw_logical_op = false;
    Expr* right = parse_or();
    if (saw_logical_op) report_mixed_coalesce(span);
    left = make_expr(Expr::Coalesce{left, right, span});
  }
  saw_logical_op = saved;
  // Closes the continuations counted for this expression, so it has to run before the outer count
  // is put back.
  close_continuation_indents();
  continuation_indents_ = outer_continuations;
  leave();
  return left;
}

// Shared loop for the left-associative levels with one operator. `operand` is the next tighter
// level, so `a & b & c` becomes `(a & b) & c`.
Expr* Parser::parse_single_op_level(TokenKind tok, BinOp op, Expr* (Parser::*operand)(), bool logical) {
  Expr* left = (this->*operand)();
  for (;;) {
    skip_newlines_before(tok);
    if (!check(tok)) return left;
    Span span = span_of(current());
    advance();
    skip_line_break_after_operator();
    // Tells the enclosing `parse_expr` that a bare `||` or `&&` occurred. A `parse_expr` nested in
    // the right operand restores the value it found, so the mark survives it.
    if (logical) saw_logical_op = true;
    Expr* right = (this->*operand)();
    left = make_expr(binary(op, left, right, span));
  }
}

Expr* Parser::parse_or() { return parse_single_op_level(TokenKind::Or, BinOp::Or, &Parser::parse_and, true); }
Expr* Parser::parse_and() { return parse_single_op_level(TokenKind::And, BinOp::And, &Parser::parse_bit_or, true); }
Expr* Parser::parse_bit_or() {
  return parse_single_op_level(TokenKind::Pipe, BinOp::BOr, &Parser::parse_bit_xor, false);
}
Expr* Parser::parse_bit_xor() {
  return parse_single_op_level(TokenKind::Caret, BinOp::BXor, &Parser::parse_bit_and, false);
}
Expr* Parser::parse_bit_and() {
  return parse_single_op_level(TokenKind::Amp, BinOp::BAnd, &Parser::parse_equality, false);
}

Expr* Parser::parse_equality() {
  Expr* left = parse_comparison();
  for (;;) {
    TokenKind k = kind();
    if (k != TokenKind::EqEq && k != TokenKind::NotEq && k != TokenKind::Eq) return left;
    Span span = span_of(current());
    // A lone `=` is reported and then treated as `==`, so the right side is still parsed and `a =
    // b` yields an equality node.
    if (k == TokenKind::Eq) report("unexpected `=` in expression", span, "did you mean `==` for equality comparison?");
    advance();
    skip_line_break_after_operator();
    Expr* right = parse_comparison();
    left = make_expr(binary(k == TokenKind::NotEq ? BinOp::NotEq : BinOp::Eq, left, right, span));
  }
}

Expr* Parser::parse_comparison() {
  Expr* left = parse_shift();
  // `is` and `has` are tried once, right after the first operand. In a match subject they are left
  // alone, because there they begin the first arm.
  bool test = !in_match_subject && (check(TokenKind::Is) || check(TokenKind::Has));
  // Inside an inline arm, an `is` or `has` at or left of the arm column is the head of another
  // arm. With arms at column 7, one at column 7 ends this expression and one at column 12 is a
  // test.
  if (test && arm_column && (past_end() || column_of(current()) <= *arm_column)) test = false;
  // `parse_match` records here a head that lies left of its arms, so that it is not read as a test
  // on the finished match.
  if (test && misaligned_arm_head == pos) test = false;
  if (test) {
    bool is = check(TokenKind::Is);
    Span span = span_of(current());
    advance();
    Pattern* pattern = parse_pattern();
    left = is ? make_expr(Expr::Is{left, pattern, span}) : make_expr(Expr::Has{left, pattern, span});
  }
  for (;;) {
    BinOp op;
    switch (kind()) {
      case TokenKind::Lt: op = BinOp::Lt; break;
      case TokenKind::LtEq: op = BinOp::LtEq; break;
      case TokenKind::Gt: op = BinOp::Gt; break;
      case TokenKind::GtEq: op = BinOp::GtEq; break;
      // Relational operators chain to the left, so `a < b < c` becomes `(a < b) < c`.
      default: return left;
    }
    Span span = span_of(current());
    advance();
    skip_line_break_after_operator();
    Expr* right = parse_shift();
    left = make_expr(binary(op, left, right, span));
  }
}

Expr* Parser::parse_shift() {
  Expr* left = parse_additive();
  for (;;) {
    // Two tokens are read below, so both must exist.
    if (past_end() || pos + 1 >= tokens_.size()) return left;
    const lex::Token& a = tokens_[pos];
    const lex::Token& b = tokens_[pos + 1];
    // A shift arrives as two separate `<` or `>` tokens and counts only if they touch. In `a << b`
    // the first ends at offset 3, where the second starts; in `a < < b` there is a gap and the
    // tokens are left to `parse_comparison`.
    bool adjacent = a.end == b.start;
    BinOp op;
    if (adjacent && a.kind == TokenKind::Lt && b.kind == TokenKind::Lt) {
      op = BinOp::Shl;
    } else if (adjacent && a.kind == TokenKind::Gt && b.kind == TokenKind::Gt) {
      op = BinOp::Shr;
    } else {
      return left;
    }
    // Covers the first of the two tokens only.
    Span span = span_of(a);
    advance();
    advance();
    skip_line_break_after_operator();
    Expr* right = parse_additive();
    left = make_expr(binary(op, left, right, span));
  }
}

Expr* Parser::parse_additive() {
  Expr* left = parse_multiplicative();
  for (;;) {
    BinOp op;
    if (check(TokenKind::Plus)) {
      op = BinOp::Add;
    } else if (check(TokenKind::Minus)) {
      op = BinOp::Sub;
    } else {
      return left;
    }
    Span span = span_of(current());
    advance();
    skip_line_break_after_operator();
    // Taking the right operand from the tighter level gives `1 + 2 * 3` its grouping `1 + (2 *
    // 3)`, and looping instead of recursing gives `a - b - c` its grouping `(a - b) - c`.
    Expr* right = parse_multiplicative();
    left = make_expr(binary(op, left, right, span));
  }
}

Expr* Parser::parse_multiplicative() {
  Expr* left = parse_unary();
  for (;;) {
    BinOp op;
    switch (kind()) {
      case TokenKind::Star: op = BinOp::Mul; break;
      case TokenKind::Slash: op = BinOp::Div; break;
      case TokenKind::Percent: op = BinOp::Mod; break;
      default: return left;
    }
    Span span = span_of(current());
    advance();
    skip_line_break_after_operator();
    Expr* right = parse_unary();
    left = make_expr(binary(op, left, right, span));
  }
}

Expr* Parser::parse_unary() {
  // The handed-down operand is taken exactly once; left in place, it would also be returned as the
  // right operand of the next operator.
  if (pending_operand_) return std::exchange(pending_operand_, nullptr);
  if (!check(TokenKind::Tilde) && !check(TokenKind::Bang)) return parse_primary();
  UnaryOp op = check(TokenKind::Tilde) ? UnaryOp::BitNot : UnaryOp::Not;
  Span span = span_of(current());
  advance();
  skip_newlines();
  // At the nesting limit the operator keeps a null operand, and `leave` is skipped because `enter`
  // did not succeed.
  if (!enter()) return make_expr(Expr::Unary{op, null_at(span), span});
  // Recursion lets prefixes stack, as in `!~x`, and binds them tighter than any binary operator:
  // `!a == b` is `(!a) == b`.
  Expr* operand = parse_unary();
  leave();
  return make_expr(Expr::Unary{op, operand, span});
}

}  // namespace kiv::parse
