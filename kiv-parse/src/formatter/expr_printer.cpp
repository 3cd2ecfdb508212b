// The layout printer: every expression at an indent, on one line or broken.
#include <algorithm>
#include <array>
#include <cctype>

#include "kiv/common/unicode.hpp"
#include "kiv/common/utf8.hpp"
#include "context.hpp"

namespace kiv::parse::fmt {

bool memo_worthy(const Expr& e) {
  return e.is<Expr::Call>() || e.is<Expr::Member>() || e.is<Expr::Lambda>() || e.is<Expr::Object>() ||
         e.is<Expr::Array>() || e.is<Expr::If>() || e.is<Expr::Match>() || e.is<Expr::Block>();
}

namespace {

bool is_null(const Expr& e) { return e.is<Expr::NullLit>(); }

// The parser's form of a leading `-`: a zero sharing the operator's span.
bool is_leading_minus(const Expr::Binary& b) {
  auto* zero = b.left->as<Expr::IntLit>();
  return b.op == BinOp::Sub && zero && zero->value == 0 && !zero->suffix && zero->span == b.span();
}

// The indent for a right operand printed after `left`: a broken `if` reads its
// branches against the first column of the line its keyword stands on, which
// after a left operand that broke is that operand's last line.
std::string right_operand_indent(std::string_view left, bool left_breaks, const std::string& indent) {
  if (!left_breaks) return indent;
  std::string_view last = last_line(left);
  return std::string(last.substr(0, last.find_first_not_of(' ')));
}

}  // namespace

// The gap before an infix operator: a space, or a line break back to the
// statement's indent when the left operand ends in an assignment's block.
std::string Context::operator_after(const Expr& left, const std::string& indent) const {
  return ends_in_block_assignment(left) ? "\n" + indent : " ";
}

uint8_t Context::flag_bits(bool stmt_pos) const {
  return uint8_t(in_arguments) | uint8_t(force_break_literal) << 1 | uint8_t(in_multiline_literal) << 2 |
         uint8_t(hugging_last_argument) << 3 | uint8_t(stmt_pos) << 4;
}

void Context::set_flag_bits(uint8_t bits) {
  in_arguments = bits & 1;
  force_break_literal = bits & 2;
  in_multiline_literal = bits & 4;
  hugging_last_argument = bits & 8;
}

// Argument lists print each argument several times (flat, nested, hugged); the
// memo keeps that linear in the nesting depth. A result depends only on the node,
// the indent width and the flags, and the flags it leaves behind are kept too.
// Every top-level statement prints from the same empty memos, first and when
// printed again, on whichever thread prints it. Clearing a hash map wipes its
// whole bucket array, which stays as large as the largest statement needed;
// after a large statement a memo starts afresh, so the many small statements
// after it do not each pay for it.
void Context::clear_memo() {
  constexpr std::size_t kBucketsWorthKeeping = 1024;
  auto clear = [](auto& map) {
    if (map.bucket_count() > kBucketsWorthKeeping) std::remove_reference_t<decltype(map)>().swap(map);
    else map.clear();
  };
  clear(memo);
  clear(default_memo);
  holds_block_memo.clear();
  ends_block_memo.clear();
  clear(argument_lambdas);
  clear(closing_parens);
  leftmost_starts.clear();
}

// A text is kept from its second request on: most nodes are asked for once,
// and keeping every text of a chain of calls would hold each link's text inside
// each longer one, the square of the chain. Printing a node twice at most per
// key keeps the cost within twice that of keeping everything.
std::string Context::format_expr(const Expr& e, bool stmt_pos, const std::string& indent) {
  if (!memo_worthy(e)) return format_expr_uncached(e, stmt_pos, indent);
  MemoKey key{&e, static_cast<uint32_t>(indent.size()), flag_bits(stmt_pos)};
  auto [it, first_request] = memo.try_emplace(key);
  if (it->second.kept) {
    set_flag_bits(it->second.flags_after);
    return it->second.text;
  }
  std::string text = format_expr_uncached(e, stmt_pos, indent);
  if (!first_request) keep_in_memo(memo, key, text);
  return text;
}

void Context::keep_in_memo(Memo& kept_in, const MemoKey& key, const std::string& text) {
  // The printing since an entry was made may have grown the map: look it up again.
  MemoValue& value = kept_in[key];
  value.text = text;
  value.flags_after = static_cast<uint8_t>(flag_bits(false) & 0x0F);
  value.kept = true;
}

std::string Context::format_expr_uncached(const Expr& e, bool stmt_pos, const std::string& indent) {
  if (auto* n = e.as<Expr::IntLit>()) return format_int_literal(*n);
  if (auto* n = e.as<Expr::FloatLit>()) return format_float_lit(*n);
  if (auto* n = e.as<Expr::StringLit>()) return escape_string_literal(n->value);
  if (auto* n = e.as<Expr::BoolLit>()) return n->value ? "true" : "false";
  if (e.is<Expr::NullLit>()) return "null";
  if (auto* n = e.as<Expr::Ident>()) return std::string(n->name);
  if (auto* n = e.as<Expr::InterpString>()) return format_interp_string(n->parts);
  if (auto* n = e.as<Expr::Binary>()) {
    // `0 - (…)` cannot hold a block, so a leading minus over one keeps its
    // written form; the space keeps a digit after it from lexing as a literal.
    if (is_leading_minus(*n) && holds_block_assignment(*n->right)) {
      printed_binary = nullptr;
      return "- " + format_expr(*n->right, false, indent);
    }
    return format_binary_chain(e, indent);
  }
  if (e.is<Expr::Coalesce>()) return format_coalesce_chain(e, indent);
  if (auto* n = e.as<Expr::Unary>()) {
    std::string op = n->op == UnaryOp::BitNot ? "~" : "!";
    return op + after_prefix(wrap_unary_operand(*n->operand, format_expr(*n->operand, false, indent)));
  }
  if (auto* n = e.as<Expr::Is>())
    return wrap_test_operand(*n->value, format_expr(*n->value, false, indent)) + operator_after(*n->value, indent) +
           "is " + format_pattern(*n->pattern);
  if (auto* n = e.as<Expr::Has>())
    return wrap_test_operand(*n->value, format_expr(*n->value, false, indent)) + operator_after(*n->value, indent) +
           "has " + format_pattern(*n->pattern);
  if (e.is<Expr::Index>()) return format_chain(e, indent);
  if (auto* n = e.as<Expr::Assign>()) {
    // A block value must start on its own line to read back as a block; so must
    // a value ending in one, or an operator after it would join the value.
    if (value_needs_own_block(*n->value)) {
      std::string child = child_of(indent);
      return std::string(n->name) + " =\n" + child + format_expr(*n->value, false, child);
    }
    return std::string(n->name) + " = " + format_expr(*n->value, false, indent);
  }
  if (auto* n = e.as<Expr::IndexAssign>()) {
    std::string target = format_expr(*n->object, false, indent) + "[" + format_expr(*n->index, false, indent) + "]";
    if (value_needs_own_block(*n->value)) {
      std::string child = child_of(indent);
      return target + " =\n" + child + format_expr(*n->value, false, child);
    }
    return target + " = " + format_expr(*n->value, false, indent);
  }
  if (e.is<Expr::Call>() || e.is<Expr::Member>()) return format_chain(e, indent);
  if (auto* n = e.as<Expr::If>()) return format_if(*n, stmt_pos, indent);
  if (auto* n = e.as<Expr::Match>()) return format_match(*n, indent);
  if (auto* n = e.as<Expr::Block>()) return format_block(*n, indent);
  if (auto* n = e.as<Expr::Lambda>()) return format_lambda(*n, indent);
  if (auto* n = e.as<Expr::Object>()) return format_object(e, *n, indent);
  if (auto* n = e.as<Expr::Array>()) return format_array(e, *n, indent);
  const auto& t = std::get<Expr::Tuple>(e.node);
  return format_tuple(t.elements, indent);
}

// `a ?? b ?? … ?? z` is a chain of left operands too, printed from the
// innermost up. Whether the text so far broke a line is carried along, so the
// chain is not searched for line breaks once per link.
std::string Context::format_coalesce_chain(const Expr& e, const std::string& indent) {
  std::vector<const Expr*> links{&e};
  for (const Expr* left = e.as<Expr::Coalesce>()->left; left->is<Expr::Coalesce>();
       left = left->as<Expr::Coalesce>()->left)
    links.push_back(left);
  std::string text = format_expr(*links.back()->as<Expr::Coalesce>()->left, false, indent);
  bool breaks = has_newline(text);
  for (auto link = links.rbegin(); link != links.rend(); ++link) {
    const auto& n = *(*link)->as<Expr::Coalesce>();
    text = wrap_coalesce_operand(*n.left, false, std::move(text));
    std::string r =
        wrap_coalesce_operand(*n.right, true, format_expr(*n.right, false, right_operand_indent(text, breaks, indent)));
    text += " ?? ";
    text += r;
    breaks = breaks || has_newline(r);
  }
  return text;
}

// An operator prints its left operand, then itself and its right operand. A chain
// `1 + 1 + … + 1` is a chain of left operands, as deep as it is long, so it prints
// from its innermost left operand up, one link at a time, rather than by recursion.
// Operators are not kept in the memo, so each link prints as format_expr would
// print it; one written as a leading minus over a block ends the chain below.
std::string Context::format_binary_chain(const Expr& e, const std::string& indent) {
  auto next_link = [this](const Expr* link) -> const Expr* {
    const Expr* left = link->as<Expr::Binary>()->left;
    auto* b = left->as<Expr::Binary>();
    return b && !(is_leading_minus(*b) && holds_block_assignment(*b->right)) ? left : nullptr;
  };
  // The links have no way up: every kLinkStride-th is noted on the way down,
  // and the links below a noted one are found again from it when their turn
  // comes. A list of every link would be twice the text of a long chain.
  constexpr std::size_t kLinkStride = 64;
  std::vector<const Expr*> noted;
  std::size_t count = 0;
  for (const Expr* link = &e; link; link = next_link(link), ++count)
    if (count % kLinkStride == 0) noted.push_back(link);

  std::string text;
  auto append_link = [&](const Expr& link) {
    const auto& n = *link.as<Expr::Binary>();
    std::string l = wrap_binary_operand(*n.left, n.op, false, std::move(text));
    // A left operand that is itself an operator noted whether it broke as it
    // printed: a chain of N operators is not searched for line breaks N times.
    const bool left_breaks = n.left == printed_binary ? printed_binary_breaks : has_newline(l);
    std::string right_indent =
        ends_in_block_assignment(*n.left) ? indent : right_operand_indent(l, left_breaks, indent);
    std::string r = wrap_binary_operand(*n.right, n.op, true, format_expr(*n.right, false, right_indent));
    // Appended to the left text in place: copying each left operand would copy
    // the chain once per link.
    text = std::move(l);
    std::string gap = operator_after(*n.left, indent);
    text += gap;
    text += bin_op_source(n.op);
    text += ' ';
    text += r;
    printed_binary = &link;
    printed_binary_breaks = left_breaks || has_newline(gap) || has_newline(r);
  };
  std::array<const Expr*, kLinkStride> links;
  for (auto from = noted.rbegin(); from != noted.rend(); ++from) {
    std::size_t below = 0;
    for (const Expr* link = *from; link && below < kLinkStride; link = next_link(link)) links[below++] = link;
    if (from == noted.rbegin()) text = format_expr(*links[below - 1]->as<Expr::Binary>()->left, false, indent);
    while (below > 0) append_link(*links[--below]);
  }
  return text;
}

std::string Context::format_tuple(const List<Expr>& elements, const std::string& indent) {
  std::string out = "(";
  for (uint32_t i = 0; i < elements.size(); ++i) {
    if (i) out += ", ";
    out += format_expr(elements[i], false, indent);
  }
  // One element needs its comma, or it reads back as the element alone.
  if (elements.size() == 1) out += ",";
  out += ")";
  return out;
}

// ---- if -----------------------------------------------------------------------------

bool Context::if_chain_has_comment(const Expr::If& e) const {
  const Expr::If* cur = &e;
  auto branch_has_comment = [this, &cur](const Expr& branch) {
    return !is_left_out_body(branch, cur->span.start) && has_comment_at(branch.span().start);
  };
  for (;;) {
    if (branch_has_comment(*cur->then_branch)) return true;
    if (auto* next = cur->else_branch->as<Expr::If>()) {
      cur = next;
      continue;
    }
    return branch_has_comment(*cur->else_branch);
  }
}

std::string Context::format_if(const Expr::If& e, bool stmt_pos, const std::string& indent) {
  const Expr& c = *e.condition;
  const Expr& t = *e.then_branch;
  const Expr& el = *e.else_branch;
  bool omitted = stmt_pos && is_null(el) && el.span().start < c.span().start;
  uint32_t cs = leftmost_start(c);
  if (!on_different_lines(cs, leftmost_start(t)) && !on_different_lines(cs, leftmost_start(el)) && is_inline_safe(t) &&
      is_inline_safe(el) && !if_chain_has_comment(e)) {
    std::string text =
        "if " + format_expr(c, false, indent) + " then " + (omitted ? format_expr_inline(t) : then_before_else(t));
    if (!omitted) text += " else " + format_expr_inline(el);
    if (!has_newline(text) && indent.size() + text.size() <= kLineWidth) return text;
  }
  std::string child = child_of(indent);
  auto body = [&](const Expr& branch, uint32_t keyword) {
    return is_left_out_body(branch, keyword) ? child + format_expr(branch, false, child)
                                             : format_branch_body(child, branch);
  };
  std::string out = "if " + format_expr(c, false, indent) + " then\n" + body(t, e.span.start);
  const Expr* rest = &el;
  uint32_t last_if = e.span.start;
  bool saw_else_if = false;
  while (auto* next = rest->as<Expr::If>()) {
    saw_else_if = true;
    out += "\n" + indent + "else if " + format_expr(*next->condition, false, indent) + " then\n" +
           body(*next->then_branch, next->span.start);
    rest = next->else_branch;
    last_if = next->span.start;
  }
  bool drop = is_null(*rest) && ((!saw_else_if && omitted) || (saw_else_if && stmt_pos));
  if (!drop) out += "\n" + indent + "else\n" + body(*rest, last_if);
  return out;
}

// ---- match ----------------------------------------------------------------------------

std::string Context::format_match(const Expr::Match& e, const std::string& indent) {
  std::string child = child_of(indent);
  std::string body_indent = child_of(child);
  std::vector<ArmLayout> layouts;
  for (const MatchArm& arm : e.arms) layouts.push_back(format_match_arm_head(arm, child, body_indent));
  bool align = arrows_aligned(e.arms);
  std::size_t width = 0;
  for (const ArmLayout& l : layouts)
    if (!l.multi_line) width = std::max(width, char_count_of(l.head));
  std::string out = "match " + format_expr(*e.subject, false, indent);
  for (const ArmLayout& l : layouts) {
    out += "\n" + child + l.head;
    if (l.multi_line) {
      out += " =>\n" + body_indent + l.body;
    } else {
      std::size_t w = char_count_of(l.head);
      if (align && w < width) out += std::string(width - w, ' ');
      out += " => " + l.body;
    }
  }
  return out;
}

// ---- lambdas ----------------------------------------------------------------------------

bool Context::must_break_lambda_body(const Expr& e) const {
  auto* l = e.as<Expr::Lambda>();
  return l && lambda_body_must_break(*l);
}

bool Context::lambda_body_must_break(const Expr::Lambda& l) const {
  uint32_t body = l.body->span().start;
  return on_different_lines(l.span.start, body) && !hugged->count(body);
}

// Only a whole argument reads back as a lambda without parentheses around its
// parameter; one inside an argument's operand would not.
void Context::note_argument_lambdas(const List<Expr>& args) {
  for (const Expr& a : args)
    if (auto* l = a.as<Expr::Lambda>()) argument_lambdas.insert(l);
}

std::string Context::lambda_head(const Expr::Lambda& e, const std::string& indent) {
  bool bare =
      in_arguments && argument_lambdas.count(&e) && e.params.size() == 1 && e.type_params.empty() && !e.return_type;
  if (bare) {
    const Param& p = e.params[0];
    bare = !p.ty && !p.default_value && (p.pattern->is<Pattern::Binding>() || p.pattern->is<Pattern::Wildcard>());
    if (bare) return format_param(p, indent);
  }
  std::string out;
  if (!e.type_params.empty()) {
    out += "<";
    for (uint32_t i = 0; i < e.type_params.size(); ++i) {
      if (i) out += ", ";
      out += e.type_params[i];
    }
    out += ">";
  }
  out += "(";
  for (uint32_t i = 0; i < e.params.size(); ++i) {
    if (i) out += ", ";
    out += format_param(e.params[i], indent);
  }
  out += ")";
  if (e.return_type) out += ": " + fmt_type(*e.return_type);
  return out;
}

std::string Context::format_lambda(const Expr::Lambda& e, const std::string& indent) {
  std::string head = lambda_head(e, indent);
  FlagGuard multiline(in_multiline_literal, false);
  const Expr& b = *e.body;
  bool block = b.is<Expr::Block>();
  uint32_t p = b.span().start;
  std::string child = child_of(indent);
  std::string leading = block ? std::string() : leading_comments_above(b, child);
  std::string trailing = block ? std::string() : trailing_comment_text(p);
  // A head that a default's block broke ends on a later line than the lambda
  // starts, and a body after it reads back as one the user put below.
  bool must_break = lambda_body_must_break(e) || has_newline(head);
  // A comment after the body ends its line, so the body cannot share a line
  // with whatever follows the lambda.
  bool breaks = b.is<Expr::Match>() || block || must_break || (b.is<Expr::If>() && !is_inline_safe(b)) ||
                !leading.empty() || !trailing.empty();
  if ((b.is<Expr::Object>() || b.is<Expr::Array>()) && !must_break && leading.empty()) {
    bool force = take(hugging_last_argument);
    if (auto* arr = b.as<Expr::Array>()) force = force || any_element_has_comment(arr->elements);
    std::string text = format_lambda_literal_body(b, force, indent);
    if (has_newline(text)) return head + " => " + text;
  }
  std::string text;
  {
    FlagGuard args(in_arguments, false);
    text = format_expr(b, true, child);
  }
  // After a body that breaks, the comment would end a line the body printed
  // last and be filed there when read again; it goes above the body instead.
  if (!trailing.empty() && has_newline(text) && !operator_on_last_line(b, text)) leading += child + trailing + "\n";
  else if (!trailing.empty()) text += " " + trailing;
  if (breaks || has_newline(text)) return head + " =>\n" + leading + child + text;
  return head + " => " + text;
}

// ---- literals -----------------------------------------------------------------------------

std::string Context::format_object(const Expr& node, const Expr::Object& e, const std::string& indent) {
  if (e.fields.empty()) return "{}";
  bool forced = take(force_break_literal);
  bool breaks = forced || e.fields.size() > 2;
  for (const ObjectField& f : e.fields) {
    if (f.key && !is_inline_safe(*f.key)) breaks = true;
    if (f.value && !is_inline_safe(*f.value)) breaks = true;
  }
  const ObjectField& last = e.fields[e.fields.size() - 1];
  if (source_has_newline(e.span.start, expr_extent(*last.value).second)) breaks = true;
  if (in_multiline_literal && !has_source()) breaks = true;
  if (!breaks) {
    std::string one = format_expr_inline(node);
    if (indent.size() + one.size() <= kLineWidth && !has_newline(one)) return one;
  }
  FlagGuard g(in_multiline_literal, true);
  std::string child = child_of(indent);
  std::string out = "{\n";
  for (uint32_t i = 0; i < e.fields.size(); ++i) {
    if (i) out += ",\n";
    out += format_object_entry(child, e.fields[i]);
  }
  out += "\n";
  out += indent;
  out += "}";
  return out;
}

std::string Context::format_array(const Expr& node, const Expr::Array& e, const std::string& indent) {
  std::size_t n = e.elements.size();
  bool forced = take(force_break_literal);
  bool breaks = forced || n > 4;
  if (n >= 2 && n <= 4) {
    int calls = 0;
    for (const ArrayElement& el : e.elements) {
      calls += reaches_call(*el.expr);
      if (!is_inline_safe(*el.expr)) breaks = true;
    }
    if (calls > 1) breaks = true;
  }
  if (n > 0) {
    const ArrayElement& last = e.elements[n - 1];
    if (source_has_newline(e.span.start, expr_extent(*last.expr).second)) breaks = true;
  }
  if (any_element_has_comment(e.elements)) breaks = true;
  if (!breaks && in_multiline_literal && !has_source()) breaks = true;
  if (!breaks) {
    std::string one = format_expr_inline(node);
    if (indent.size() + one.size() <= kLineWidth && !has_newline(one)) return one;
  }
  FlagGuard g(in_multiline_literal, true);
  std::string child = child_of(indent);
  std::string out = "[\n";
  for (std::size_t i = 0; i < n; ++i) {
    const ArrayElement& el = e.elements[i];
    uint32_t start = el.expr->span().start;
    out += leading_comments_above(*el.expr, child);
    std::string text = format_expr(*el.expr, false, child);
    std::string trailing = trailing_comment_text(start);
    // Only a one-line element keeps its comment at its end (see the lambda body).
    if (!trailing.empty() && has_newline(text)) out += child + trailing + "\n", trailing.clear();
    out += child;
    if (el.kind == ArrayElement::Kind::Spread) out += "...";
    out += el.kind == ArrayElement::Kind::Spread ? after_prefix(text) : text;
    if (i + 1 < n) out += ",";
    if (!trailing.empty()) out += " " + trailing;
    if (i + 1 < n) {
      out += "\n";
      auto is_test_call = [](const Expr& x) {
        auto* c = x.as<Expr::Call>();
        auto* id = c ? c->callee->as<Expr::Ident>() : nullptr;
        return id && id->name == "test";
      };
      if (is_test_call(*el.expr) && is_test_call(*e.elements[i + 1].expr)) out += "\n";
    }
  }
  out += "\n";
  out += indent;
  out += "]";
  return out;
}

}  // namespace kiv::parse::fmt
