// Parentheses around operands, and the printers of single list items: object
// entries, array elements, match arms, chain segments and if branches.
#include "context.hpp"

namespace kiv::parse::fmt {

namespace {

int precedence(BinOp op) {
  switch (op) {
    case BinOp::Or: return 1;
    case BinOp::And: return 2;
    case BinOp::BOr: return 3;
    case BinOp::BXor: return 4;
    case BinOp::BAnd: return 5;
    case BinOp::Eq:
    case BinOp::NotEq: return 6;
    case BinOp::Lt:
    case BinOp::LtEq:
    case BinOp::Gt:
    case BinOp::GtEq: return 7;
    case BinOp::Shl:
    case BinOp::Shr: return 8;
    case BinOp::Add:
    case BinOp::Sub: return 9;
    case BinOp::Mul:
    case BinOp::Div:
    case BinOp::Mod: return 10;
  }
  return 0;
}

// Kinds that read back differently when printed bare below an operator.
bool binds_loosely(const Expr& e) {
  return e.is<Expr::If>() || e.is<Expr::Match>() || e.is<Expr::Block>() || e.is<Expr::Lambda>() ||
         e.is<Expr::Coalesce>() || e.is<Expr::Is>() || e.is<Expr::Has>() || e.is<Expr::Assign>() ||
         e.is<Expr::IndexAssign>();
}

// The operands an operator-like node prints around: `left` before its own text,
// `last` at the end of it (what the node's text ends with).
struct Operands {
  const Expr* left = nullptr;
  const Expr* last = nullptr;
};

Operands operands_of(const Expr& e) {
  if (auto* b = e.as<Expr::Binary>()) return {b->left, b->right};
  if (auto* c = e.as<Expr::Coalesce>()) return {c->left, c->right};
  if (auto* u = e.as<Expr::Unary>()) return {nullptr, u->operand};
  if (auto* t = e.as<Expr::Is>()) return {t->value, nullptr};
  if (auto* t = e.as<Expr::Has>()) return {t->value, nullptr};
  if (auto* a = e.as<Expr::Assign>()) return {nullptr, a->value};
  if (auto* a = e.as<Expr::IndexAssign>()) return {nullptr, a->value};
  if (auto* l = e.as<Expr::Lambda>()) return {nullptr, l->body};
  return {};
}

}  // namespace

// An assignment whose value is a block: only a last operand can hold one, and
// it reads back only bare, since a block cannot stand inside parentheses.
bool Context::is_block_assignment(const Expr& e) const {
  const Expr* value = nullptr;
  if (auto* a = e.as<Expr::Assign>()) value = a->value;
  if (auto* a = e.as<Expr::IndexAssign>()) value = a->value;
  return value && value_needs_own_block(*value);
}

namespace {

// Whether an answer about the node looks below it: an operator-like node or a
// construct that holds statements or branches.
bool answer_walks(const Expr& e) {
  if (e.is<Expr::Block>() || e.is<Expr::If>() || e.is<Expr::Match>()) return true;
  const Operands parts = operands_of(e);
  return parts.left || parts.last;
}

}  // namespace

// The answer for every kind but an operator-like one, which has none here.
std::optional<bool> Context::holds_without_operands(const Expr& e) const {
  if (is_block_assignment(e)) return true;
  if (auto* b = e.as<Expr::Block>()) return block_holds_block_assignment(*b);
  if (auto* i = e.as<Expr::If>())
    return holds_block_assignment(*i->condition) || holds_block_assignment(*i->then_branch) ||
           holds_block_assignment(*i->else_branch);
  if (auto* m = e.as<Expr::Match>()) {
    if (holds_block_assignment(*m->subject)) return true;
    for (const MatchArm& a : m->arms)
      if ((a.guard && holds_block_assignment(*a.guard)) || holds_block_assignment(*a.body)) return true;
    return false;
  }
  const Operands parts = operands_of(e);
  if (!parts.left && !parts.last) return false;
  return std::nullopt;
}

// An operand holding an assignment's block came from source without
// parentheses around it (a block cannot stand inside them), so it prints bare.
// Every level of a long operator chain asks, so answers are kept. The spine
// of left operands is walked down to the first node whose answer is known or
// needs no walk, and answered on the way back up; the nodes at the spine
// stride keep their answers, and so does a node whose own last operand took a
// walk.
bool Context::holds_block_assignment(const Expr& e) const {
  if (std::optional<bool> answer = holds_without_operands(e)) return *answer;
  std::vector<const Expr*>& spine = holds_spine;
  const std::size_t base = spine.size();
  bool holds = false;
  bool bottom_walked = false;  // the left operand below the walk took one of its own
  for (const Expr* node = &e;;) {
    if (std::optional<bool> known = holds_block_memo.find(node)) {
      holds = *known;
      break;
    }
    spine.push_back(node);
    const Expr* left = operands_of(*node).left;
    if (!left) break;
    if (std::optional<bool> answer = holds_without_operands(*left)) {
      holds = *answer;
      bottom_walked = answer_walks(*left);
      break;
    }
    node = left;
  }
  const std::size_t walked = spine.size() - base;
  // Indexed, not iterated: the calls on last operands use the same list above these entries.
  for (std::size_t j = walked; j-- > 0;) {
    const Expr& node = *spine[base + j];
    const Expr* last = operands_of(node).last;
    bool keep = (walked - j) % kSpineStride == 0 || (j == walked - 1 && bottom_walked);
    if (!holds && last) {
      keep = keep || answer_walks(*last);
      holds = holds_block_assignment(*last);
    }
    if (keep) holds_block_memo.put(&node, holds);
  }
  spine.resize(base);
  return holds;
}

// A block inside parentheses is read by columns, where an assignment's own
// block cannot be written; a lambda body holding one must stay bare too.
bool Context::block_holds_block_assignment(const Expr::Block& b) const {
  for (const Stmt& s : b.stmts) {
    const Expr* value = nullptr;
    if (auto* v = s.as<Stmt::Val>()) value = v->value;
    else if (auto* v = s.as<Stmt::Var>()) value = v->value;
    else if (auto* x = s.as<Stmt::ExprStmt>()) value = x->expr;
    if (!value) continue;
    if (!s.is<Stmt::ExprStmt>() && starts_own_line(*value)) return true;
    if (holds_block_assignment(*value)) return true;
  }
  return holds_block_assignment(*b.result);
}

bool Context::value_needs_own_block(const Expr& value) const {
  return starts_own_line(value) || ends_in_block_assignment(value);
}

// An operand whose printed text ends inside an assignment's block: what follows
// it must start a line of its own at the statement's indent, after the block.
// (A block's own text ends with its result's line, never inside a nested block.)
// A lambda body holding such a block prints bare and indented below the head,
// so what follows the lambda must leave that body too.
// An assignment's answer is its own (its value is the operand it ends in, and
// is_block_assignment asked about that one already): asking again at every
// level made chains of assignments inside operators exponential.
bool Context::ends_in_block_assignment(const Expr& e) const {
  if (e.is<Expr::Assign>() || e.is<Expr::IndexAssign>()) return is_block_assignment(e);
  const Expr* last = operands_of(e).last;
  if (!last) return false;
  const Expr::Block* body = last->as<Expr::Block>();
  // A last operand that ends in nothing needs no entry: the links of a long
  // chain end in such operands.
  const bool lambda_block = body && e.is<Expr::Lambda>();
  if (!lambda_block && !last->is<Expr::Assign>() && !last->is<Expr::IndexAssign>() && !operands_of(*last).last)
    return false;
  if (std::optional<bool> known = ends_block_memo.find(&e)) return *known;
  bool ends = lambda_block ? block_holds_block_assignment(*body) : ends_in_block_assignment(*last);
  ends_block_memo.put(&e, ends);
  return ends;
}

bool Context::binary_operand_wrapped(const Expr& operand, BinOp parent, bool is_right) const {
  if (holds_block_assignment(operand)) return false;
  if (binds_loosely(operand)) return true;
  if (auto* b = operand.as<Expr::Binary>()) {
    int c = precedence(b->op), p = precedence(parent);
    return c < p || (c == p && is_right) || source_parenthesized(operand);
  }
  return false;
}

std::string Context::wrap_binary_operand(const Expr& operand, BinOp parent, bool is_right, std::string text) const {
  return wrap_if(binary_operand_wrapped(operand, parent, is_right), std::move(text));
}

bool Context::coalesce_operand_wrapped(const Expr& operand, bool is_right) const {
  if (auto* b = operand.as<Expr::Binary>(); b && (b->op == BinOp::And || b->op == BinOp::Or)) return true;
  if (holds_block_assignment(operand)) return false;
  if (operand.is<Expr::Coalesce>()) return is_right;
  bool loose = operand.is<Expr::If>() || operand.is<Expr::Match>() || operand.is<Expr::Block>() ||
               operand.is<Expr::Lambda>() || operand.is<Expr::Assign>() || operand.is<Expr::IndexAssign>();
  return loose || source_parenthesized(operand);
}

std::string Context::wrap_coalesce_operand(const Expr& operand, bool is_right, std::string text) const {
  return wrap_if(coalesce_operand_wrapped(operand, is_right), std::move(text));
}

// The operand of `!` and `~` is itself a prefix or postfix expression.
std::string Context::wrap_unary_operand(const Expr& operand, const std::string& text) const {
  if (holds_block_assignment(operand)) return text;
  return wrap_if(operand.is<Expr::Binary>() || binds_loosely(operand), text);
}

// The left side of `is` and `has` is a shift-level expression.
bool Context::test_operand_wrapped(const Expr& operand) const {
  if (holds_block_assignment(operand)) return false;
  if (auto* b = operand.as<Expr::Binary>()) return precedence(b->op) < precedence(BinOp::Shl);
  return binds_loosely(operand);
}

std::string Context::wrap_test_operand(const Expr& operand, const std::string& text) const {
  return wrap_if(test_operand_wrapped(operand), text);
}

// An object holding an assignment's block came without parentheses too: the
// postfix followed a test's type, which it does not extend.
bool Context::postfix_operand_wrapped(const Expr& e) const { return in_paren_postfix(e) && !holds_block_assignment(e); }

std::string Context::format_lambda_literal_body(const Expr& body, bool force, const std::string& indent) {
  FlagGuard args(in_arguments, false);
  if (!force) return format_expr(body, false, indent);
  FlagGuard brk(force_break_literal, true);
  FlagGuard multi(in_multiline_literal, true);
  return format_expr(body, false, indent);
}

std::string Context::format_branch_body(const std::string& indent, const Expr& e) {
  std::string text = indent + format_expr(e, false, indent);
  if (e.is<Expr::Block>()) return text;
  uint32_t p = e.span().start;
  std::string leading = leading_comments_above(e, indent);
  if (e.is<Expr::If>() || e.is<Expr::Match>()) return leading + text;
  std::string trailing = trailing_comment_text(p);
  if (trailing.empty()) return leading + text;
  // After a right operand that broke itself the comment would be filed at that
  // operand when read again.
  const bool right_breaks =
      (e.is<Expr::Binary>() || e.is<Expr::Coalesce>()) && has_newline(text) && !right_operand_on_last_line(e, text);
  if (is_inline_safe(e) && !right_breaks) return leading + text + " " + trailing;
  return leading + indent + trailing + "\n" + text;
}

bool Context::any_element_has_comment(const List<ArrayElement>& elements) const {
  for (const ArrayElement& el : elements)
    if (has_comment_at(el.expr->span().start)) return true;
  return false;
}

std::string Context::format_object_entry(const std::string& indent, const ObjectField& f) {
  if (f.kind == ObjectField::Kind::Spread) return indent + "..." + after_prefix(format_expr(*f.value, false, indent));
  return indent + format_expr(*f.key, false, indent) + ": " + format_expr(*f.value, false, indent);
}

std::string Context::format_object_entry_inline(const ObjectField& f) {
  if (f.kind == ObjectField::Kind::Spread) return "..." + after_prefix(format_expr_inline(*f.value));
  return format_expr_inline(*f.key) + ": " + format_expr_inline(*f.value);
}

std::string Context::format_array_element_inline(const ArrayElement& el) {
  std::string text = format_expr_inline(*el.expr);
  return el.kind == ArrayElement::Kind::Spread ? "..." + after_prefix(text) : text;
}

namespace {

std::string_view arm_keyword(const MatchArm& arm) {
  switch (arm.head.kind) {
    case ArmHead::Kind::Is: return "is";
    case ArmHead::Kind::Has: return "has";
    case ArmHead::Kind::Else: return "else";
  }
  return "else";
}

std::string arm_pattern(const MatchArm& arm) {
  if (arm.head.kind == ArmHead::Kind::Else || !arm.head.pattern) return {};
  std::string out = " ";
  out += format_pattern(*arm.head.pattern);
  return out;
}

}  // namespace

// An else arm keeps its guard: dropping it would change which values it takes.
std::string Context::format_match_arm_inline(const MatchArm& arm) {
  std::string guard = arm.guard ? " when " + format_expr_inline(*arm.guard) : std::string();
  return std::string(arm_keyword(arm)) + arm_pattern(arm) + guard + " => " + format_expr_inline(*arm.body);
}

ArmLayout Context::format_match_arm_head(const MatchArm& arm, const std::string& guard_indent,
                                         const std::string& body_indent) {
  ArmLayout out;
  std::string guard = arm.guard ? " when " + format_expr(*arm.guard, false, guard_indent) : std::string();
  out.body = format_expr(*arm.body, false, body_indent);
  out.multi_line = has_newline(out.body) || on_different_lines(arm.span.start, arm.body->span().start);
  out.head = std::string(arm_keyword(arm)) + arm_pattern(arm) + guard;
  return out;
}

std::string Context::format_member_segment(const std::string& indent, const ChainLink& link) {
  std::string out = indent + "." + std::string(link.name);
  if (link.args) {
    FlagGuard g(in_arguments, true);
    out += format_call_args(*link.args, link.trailing_comma, indent);
  }
  return out;
}

}  // namespace kiv::parse::fmt
