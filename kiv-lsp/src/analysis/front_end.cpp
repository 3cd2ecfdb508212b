#include "kiv/lsp/front_end.hpp"

#include <algorithm>

#include "kiv/lex/lexer.hpp"
#include "kiv/parse/parser.hpp"

namespace kiv::lsp {

ParsedText parse_text(std::string_view text) {
  lex::TokenBuffer tokens;
  parse::ParseResult result = parse::parse_source(lex::lex(text, 0), tokens);
  return ParsedText{std::move(tokens), std::move(result.program), std::move(result.diagnostics)};
}

namespace {

bool is_layout(lex::TokenKind k) {
  using K = lex::TokenKind;
  return k == K::Newline || k == K::Indent || k == K::Dedent || k == K::Eof;
}

int bracket_step(lex::TokenKind k) {
  using K = lex::TokenKind;
  if (k == K::LParen || k == K::LBracket || k == K::LBrace) return 1;
  if (k == K::RParen || k == K::RBracket || k == K::RBrace) return -1;
  return 0;
}

lex::TokenBuffer::const_iterator first_token_at(const lex::TokenBuffer& tokens, uint32_t offset) {
  return std::lower_bound(tokens.begin(), tokens.end(), offset,
                          [](const lex::Token& t, uint32_t at) { return t.start < at; });
}

void widen_by(Span& extent, Span part) {
  if (part.start == 0 && part.end == 0) return;  // no span of its own
  extent.start = std::min(extent.start, part.start);
  extent.end = std::max(extent.end, part.end);
}

void widen_by_expr(Span& extent, const parse::Expr* expr, int depth);

void widen_by_pattern(Span& extent, const parse::Pattern* pattern, int depth) {
  if (!pattern) return;
  if (auto* literal = pattern->as<parse::Pattern::Literal>())
    widen_by_expr(extent, literal->value, depth);
  else
    widen_by(extent, pattern->span());
}

void widen_by_stmt(Span& extent, const parse::Stmt& stmt, int depth) {
  if (auto* val = stmt.as<parse::Stmt::Val>()) widen_by_expr(extent, val->value, depth);
  else if (auto* var = stmt.as<parse::Stmt::Var>()) widen_by_expr(extent, var->value, depth);
  else if (auto* e = stmt.as<parse::Stmt::ExprStmt>()) widen_by_expr(extent, e->expr, depth);
  widen_by(extent, stmt.span());
}

// Deeper than the parser nests; a guard, not a limit that is ever reached in practice.
constexpr int max_extent_depth = 10000;

// Binary, Unary, `is` and a few more keep only their operator's span, and a
// compound's own span may start after a child that is itself such a node.
void widen_by_expr(Span& extent, const parse::Expr* expr, int depth) {
  if (!expr || depth > max_extent_depth) return;
  using E = parse::Expr;
  widen_by(extent, expr->full_span());
  auto child = [&](const parse::Expr* e) { widen_by_expr(extent, e, depth + 1); };
  auto children = [&](const parse::List<parse::Expr>& list) {
    for (const auto& e : list) child(&e);
  };
  if (auto* e = expr->as<E::Binary>()) child(e->left), child(e->right);
  else if (auto* e = expr->as<E::Coalesce>()) child(e->left), child(e->right);
  else if (auto* e = expr->as<E::Unary>()) child(e->operand);
  else if (auto* e = expr->as<E::Call>()) child(e->callee), children(e->args);
  else if (auto* e = expr->as<E::Member>()) {
    child(e->object);
    if (e->args) children(*e->args);
  } else if (auto* e = expr->as<E::Index>()) child(e->object), child(e->index);
  else if (auto* e = expr->as<E::If>()) child(e->condition), child(e->then_branch), child(e->else_branch);
  else if (auto* e = expr->as<E::Match>()) {
    child(e->subject);
    for (const auto& arm : e->arms) {
      widen_by_pattern(extent, arm.head.pattern, depth + 1);
      child(arm.guard);
      child(arm.body);
    }
  } else if (auto* e = expr->as<E::Block>()) {
    for (const auto& stmt : e->stmts) widen_by_stmt(extent, stmt, depth + 1);
    child(e->result);
  } else if (auto* e = expr->as<E::Lambda>()) {
    for (const auto& param : e->params) child(param.default_value);
    child(e->body);
  } else if (auto* e = expr->as<E::Object>()) {
    for (const auto& field : e->fields) child(field.key), child(field.value);
  } else if (auto* e = expr->as<E::Array>()) {
    for (const auto& element : e->elements) child(element.expr);
  } else if (auto* e = expr->as<E::Assign>()) child(e->value);
  else if (auto* e = expr->as<E::IndexAssign>()) child(e->object), child(e->index), child(e->value);
  else if (auto* e = expr->as<E::Is>()) child(e->value), widen_by_pattern(extent, e->pattern, depth + 1);
  else if (auto* e = expr->as<E::Has>()) child(e->value), widen_by_pattern(extent, e->pattern, depth + 1);
  else if (auto* e = expr->as<E::Tuple>()) children(e->elements);
}

}  // namespace

Span expression_extent(const ParsedText& parsed, const parse::Expr& expr) {
  const auto& tokens = parsed.tokens;
  Span extent = expr.full_span();
  widen_by_expr(extent, &expr, 0);
  auto first = first_token_at(tokens, extent.start);
  auto last = first;  // one past the last token inside
  int depth = 0, lowest = 0;
  for (; last != tokens.end() && last->kind != lex::TokenKind::Eof && last->start < extent.end; ++last) {
    depth += bracket_step(last->kind);
    lowest = std::min(lowest, depth);
    if (!is_layout(last->kind)) extent.end = std::max(extent.end, last->end);
  }
  // Closers without their openers: take in the openers before the start.
  for (int missing = -lowest; missing > 0 && first != tokens.begin();) {
    --first;
    missing -= bracket_step(first->kind);
    extent.start = std::min(extent.start, first->start);
  }
  // Openers without their closers: take in the closers after the end.
  for (int open = depth - lowest; open > 0 && last != tokens.end() && last->kind != lex::TokenKind::Eof; ++last) {
    open += bracket_step(last->kind);
    extent.end = std::max(extent.end, last->end);
  }
  return extent;
}

Span statement_extent(const ParsedText& parsed, const parse::Stmt& stmt) {
  Span start = stmt.span();
  if (auto* e = stmt.as<parse::Stmt::ExprStmt>(); e && e->expr) start = e->expr->full_span();
  const auto& tokens = parsed.tokens;
  auto it = first_token_at(tokens, start.start);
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
    if (!is_layout(it->kind)) extent.end = std::max(extent.end, it->end);
  }
  return extent;
}

}  // namespace kiv::lsp
