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

// Widens by nothing: the start of a union that may stay empty.
constexpr Span kNoWidening{0, UINT32_MAX, 0};

// What an expression's extent takes in besides its own span: the expressions
// below it (guards, defaults and literal patterns included) and the spans of
// the other patterns and of the statements it holds. Binary, Unary, `is` and a
// few more keep only their operator's span, and a compound's own span may
// start after a child that is itself such a node.
template <class OnExpr, class OnSpan>
void for_each_extent_part(const parse::Expr& expr, OnExpr&& on_expr, OnSpan&& on_span) {
  using E = parse::Expr;
  auto child = [&](const E* e) {
    if (e) on_expr(*e);
  };
  auto children = [&](const parse::List<E>& list) {
    for (const auto& e : list) on_expr(e);
  };
  auto pattern = [&](const parse::Pattern* p) {
    if (!p) return;
    if (auto* literal = p->as<parse::Pattern::Literal>()) child(literal->value);
    else on_span(p->span());
  };
  auto stmt = [&](const parse::Stmt& s) {
    if (auto* val = s.as<parse::Stmt::Val>()) child(val->value);
    else if (auto* var = s.as<parse::Stmt::Var>()) child(var->value);
    else if (auto* e = s.as<parse::Stmt::ExprStmt>()) child(e->expr);
    on_span(s.span());
  };
  if (auto* e = expr.as<E::Binary>()) child(e->left), child(e->right);
  else if (auto* e = expr.as<E::Coalesce>()) child(e->left), child(e->right);
  else if (auto* e = expr.as<E::Unary>()) child(e->operand);
  else if (auto* e = expr.as<E::Call>()) child(e->callee), children(e->args);
  else if (auto* e = expr.as<E::Member>()) {
    child(e->object);
    if (e->args) children(*e->args);
  } else if (auto* e = expr.as<E::Index>()) child(e->object), child(e->index);
  else if (auto* e = expr.as<E::If>()) child(e->condition), child(e->then_branch), child(e->else_branch);
  else if (auto* e = expr.as<E::Match>()) {
    child(e->subject);
    for (const auto& arm : e->arms) {
      pattern(arm.head.pattern);
      child(arm.guard);
      child(arm.body);
    }
  } else if (auto* e = expr.as<E::Block>()) {
    for (const auto& s : e->stmts) stmt(s);
    child(e->result);
  } else if (auto* e = expr.as<E::Lambda>()) {
    for (const auto& param : e->params) child(param.default_value);
    child(e->body);
  } else if (auto* e = expr.as<E::Object>()) {
    for (const auto& field : e->fields) child(field.key), child(field.value);
  } else if (auto* e = expr.as<E::Array>()) {
    for (const auto& element : e->elements) child(element.expr);
  } else if (auto* e = expr.as<E::Assign>()) child(e->value);
  else if (auto* e = expr.as<E::IndexAssign>()) child(e->object), child(e->index), child(e->value);
  else if (auto* e = expr.as<E::Is>()) child(e->value), pattern(e->pattern);
  else if (auto* e = expr.as<E::Has>()) child(e->value), pattern(e->pattern);
  else if (auto* e = expr.as<E::Tuple>()) children(e->elements);
}

}  // namespace

ExtentIndex::ExtentIndex(const ParsedText& parsed) : tokens_(parsed.tokens) {
  solid_end_ = static_cast<uint32_t>(tokens_.size());
  for (uint32_t i = 0; i < tokens_.size(); ++i)
    if (tokens_[i].kind == lex::TokenKind::Eof) {
      solid_end_ = i;
      break;
    }
  // Depth before each token up to the first Eof, the leaves of a tree of minima.
  leaves_ = 1;
  while (leaves_ < solid_end_ + 1) leaves_ *= 2;
  min_depth_.assign(2 * std::size_t(leaves_), INT32_MAX);
  int32_t depth = 0;
  for (uint32_t i = 0; i <= solid_end_; ++i) {
    min_depth_[leaves_ + i] = depth;
    if (i < solid_end_) depth += bracket_step(tokens_[i].kind);
  }
  for (uint32_t node = leaves_ - 1; node > 0; --node)
    min_depth_[node] = std::min(min_depth_[2 * node], min_depth_[2 * node + 1]);
}

int32_t ExtentIndex::depth_before(uint32_t i) const { return min_depth_[leaves_ + i]; }

int32_t ExtentIndex::lowest_depth(uint32_t from, uint32_t to) const {
  int32_t lowest = INT32_MAX;
  for (uint32_t l = from + leaves_, r = to + leaves_ + 1; l < r; l /= 2, r /= 2) {
    if (l & 1) lowest = std::min(lowest, min_depth_[l++]);
    if (r & 1) lowest = std::min(lowest, min_depth_[--r]);
  }
  return lowest;
}

std::optional<uint32_t> ExtentIndex::last_at_most(uint32_t before, int32_t depth) const {
  if (before == 0) return std::nullopt;
  // Climb from the leaf before `before` to the first left subtree holding a match,
  // then descend to its rightmost match.
  uint32_t node = leaves_ + before - 1;
  if (min_depth_[node] > depth) {
    while (true) {
      if (node == 1) return std::nullopt;
      if (node & 1 && min_depth_[node - 1] <= depth) {
        node = node - 1;
        break;
      }
      node /= 2;
    }
  }
  while (node < leaves_) node = min_depth_[2 * node + 1] <= depth ? 2 * node + 1 : 2 * node;
  return node - leaves_;
}

std::optional<uint32_t> ExtentIndex::first_at_most(uint32_t after, int32_t depth) const {
  if (after >= solid_end_) return std::nullopt;
  uint32_t node = leaves_ + after + 1;
  if (min_depth_[node] > depth) {
    while (true) {
      if (node == 1) return std::nullopt;
      if (!(node & 1) && min_depth_[node + 1] <= depth) {
        node = node + 1;
        break;
      }
      node /= 2;
    }
  }
  while (node < leaves_) node = min_depth_[2 * node] <= depth ? 2 * node : 2 * node + 1;
  return node - leaves_;
}

// The union of the spans below `expr`, found for its whole subtree at once and
// kept: the walks ask for every node of a tree, and a chain of calls or
// operators is as deep as it is long (so no recursion either).
Span ExtentIndex::widening(const parse::Expr& expr) {
  if (auto it = widening_.find(&expr); it != widening_.end()) return it->second;
  struct Pending {
    const parse::Expr* expr;
    bool expanded;
  };
  std::vector<Pending> stack{{&expr, false}};
  while (!stack.empty()) {
    Pending top = stack.back();
    stack.pop_back();
    if (!top.expanded) {
      if (widening_.contains(top.expr)) continue;
      stack.push_back({top.expr, true});
      for_each_extent_part(
          *top.expr, [&](const parse::Expr& e) { stack.push_back({&e, false}); }, [](Span) {});
      continue;
    }
    Span extent = kNoWidening;
    widen_by(extent, top.expr->full_span());
    for_each_extent_part(
        *top.expr, [&](const parse::Expr& e) { widen_by(extent, widening_.at(&e)); },
        [&](Span part) { widen_by(extent, part); });
    widening_.emplace(top.expr, extent);
  }
  return widening_.at(&expr);
}

// The tokens of the widened span, and the brackets that they leave open or
// close, found in logarithmic time from the depth before each token.
Span ExtentIndex::expression(const parse::Expr& expr) {
  Span extent = expr.full_span();
  Span below = widening(expr);
  if (below.start <= below.end) {
    extent.start = std::min(extent.start, below.start);
    extent.end = std::max(extent.end, below.end);
  }
  auto token_at = [&](uint32_t offset) {
    auto it = std::lower_bound(tokens_.begin(), tokens_.end(), offset,
                               [](const lex::Token& t, uint32_t at) { return t.start < at; });
    return std::min(static_cast<uint32_t>(it - tokens_.begin()), solid_end_);
  };
  uint32_t first = token_at(extent.start);
  uint32_t last = std::max(first, token_at(extent.end));  // one past the last token inside
  // Tokens do not overlap, so the last one inside is the only one that can
  // reach past the end.
  for (uint32_t i = last; i > first; --i)
    if (!is_layout(tokens_[i - 1].kind)) {
      extent.end = std::max(extent.end, tokens_[i - 1].end);
      break;
    }
  int32_t lowest = lowest_depth(first, last);
  // Closers without their openers: take in the openers before the start.
  if (lowest < depth_before(first) && first > 0)
    extent.start = std::min(extent.start, tokens_[last_at_most(first, lowest).value_or(0)].start);
  // Openers without their closers: take in the closers after the end.
  if (lowest < depth_before(last) && last < solid_end_) {
    uint32_t closer = first_at_most(last, lowest).value_or(solid_end_) - 1;
    extent.end = std::max(extent.end, tokens_[closer].end);
  }
  return extent;
}

Span expression_extent(const ParsedText& parsed, const parse::Expr& expr) {
  return ExtentIndex(parsed).expression(expr);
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
