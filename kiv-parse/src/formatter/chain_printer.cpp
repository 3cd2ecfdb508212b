// Chains of calls, indexings and members: `f()[0]()`, `a.b(c).d`, and any mix
// of them such as `x.y[0].y[0]…`. Each link prints after its operand, and the
// tree of a chain is as deep as the chain is long, so the links wait for their
// operand's text on a heap stack instead of the call stack. Every link does
// what its own printer would, in the same order: its choices before its
// operand prints, the rest after.
#include <algorithm>
#include <cctype>

#include "context.hpp"
#include "kiv/common/unicode.hpp"
#include "kiv/common/utf8.hpp"

namespace kiv::parse::fmt {

namespace {

// A line starting with `.` continues the one above only when a letter, `_` or
// an alphabetic character follows; another name stays on the line before.
bool continues_line(std::string_view name) {
  if (name.empty()) return false;
  const auto byte = static_cast<unsigned char>(name[0]);
  if (byte < 0x80) return byte == '_' || std::isalpha(byte);
  std::size_t length = 0;
  return is_alphabetic(decode_utf8_at(name, 0, length));
}

// What a call or an indexing applies to.
const Expr* postfix_base(const Expr& e) {
  if (auto* c = e.as<Expr::Call>()) return c->callee;
  if (auto* i = e.as<Expr::Index>()) return i->object;
  return nullptr;
}

// The next link down a chain of calls, members and indexings.
const Expr* chain_operand(const Expr& e) {
  if (auto* m = e.as<Expr::Member>()) return m->object;
  return postfix_base(e);
}

// A call's or a method call's arguments; none for the rest.
List<Expr> chain_args(const Expr& e) {
  if (auto* c = e.as<Expr::Call>()) return c->args;
  if (auto* m = e.as<Expr::Member>(); m && m->args) return *m->args;
  return {};
}

}  // namespace

// A call prints its callee, then its arguments; an indexing its object, then
// the index; a member its object, then `.name`. A run of calls and indexings
// is one level, and so is a run of members; a level's operand is the first
// node below the run. The memo's rules hold at every level as they would
// through `format_expr`.
std::string Context::format_chain(const Expr& e, const std::string& indent) {
  ChainLists lists;
  std::vector<ChainLevel> waiting;
  ChainLevel level{&e};
  std::string text;
  for (;;) {
    if (!open_chain_level(level, lists, indent, text)) {
      if (level.keep) keep_in_memo(memo, level.key, text);
      break;
    }
    const Expr& operand = *level.operand;
    waiting.push_back(level);
    if (!chain_operand(operand)) {
      text = format_expr(operand, false, indent);
      break;
    }
    level = ChainLevel{&operand};
    if (memo_worthy(operand)) {
      level.key = {&operand, static_cast<uint32_t>(indent.size()), flag_bits(false)};
      auto [it, first_request] = memo.try_emplace(level.key);
      if (it->second.kept) {
        set_flag_bits(it->second.flags_after);
        text = it->second.text;
        break;
      }
      level.keep = !first_request;
    }
  }
  for (; !waiting.empty(); waiting.pop_back()) {
    close_chain_level(waiting.back(), lists, indent, text);
    if (waiting.back().keep) keep_in_memo(memo, waiting.back().key, text);
  }
  return text;
}

// A level's choices before its operand prints. False when the level's text is
// whole without it (a member chain that fits on one line).
bool Context::open_chain_level(ChainLevel& level, ChainLists& lists, const std::string& indent, std::string& text) {
  const Expr& node = *level.node;
  if (!node.is<Expr::Member>()) {
    open_postfix_level(level, lists, indent);
    return true;
  }
  level.begin = static_cast<uint32_t>(lists.members.size());
  const Expr* cur = &node;
  while (auto* m = cur->as<Expr::Member>()) {
    lists.members.push_back({m->name, m->args, m->trailing_comma, m->object->span().end});
    cur = m->object;
  }
  level.operand = cur;
  level.end = static_cast<uint32_t>(lists.members.size());
  std::reverse(lists.members.begin() + level.begin, lists.members.end());
  std::span<const ChainLink> links(lists.members.data() + level.begin, level.end - level.begin);
  const Expr& root = *cur;

  // After a root ending in an assignment's block the links dedent back out of
  // that block; parentheses could not hold it.
  level.after_block = ends_in_block_assignment(root);
  bool broken = links.size() > 2 || level.after_block;
  uint32_t prev_end = root.span().end;
  bool prev_continues = true;
  for (const ChainLink& l : links) {
    if (broken) break;
    // A break before a link that stays on the line before is not kept.
    if (prev_continues && on_different_lines(l.object_end, prev_end)) broken = true;
    prev_end = l.object_end;
    prev_continues = continues_line(l.name);
  }
  level.form = ChainLevel::Form::BrokenMembers;
  if (!broken) {
    if (inline_may_fit(node, kChainWidth - std::min<std::size_t>(indent.size(), kChainWidth)) &&
        !has_breaking_lambda(node)) {
      std::string one = format_expr_inline(node);
      if (!has_newline(one) && indent.size() + one.size() <= kChainWidth) {
        text = std::move(one);
        return false;
      }
    }
    if (links.size() == 1) level.form = ChainLevel::Form::OneMember;
  }
  return true;
}

// The links below a call are asked for only through it, all with the key its
// first callee has (not in statement position, the flags as they stand:
// nothing prints between the requests), so that callee is asked at least as
// often as any below it and is the first to be kept: it alone goes in the
// memo, and once kept it ends the run. A memo entry for every link would hold
// the run's length in entries, and keeping each link's text the square of it.
void Context::open_postfix_level(ChainLevel& level, ChainLists& lists, const std::string& indent) {
  const Expr& node = *level.node;
  level.form = ChainLevel::Form::Postfix;
  level.begin = static_cast<uint32_t>(lists.postfix.size());
  lists.postfix.push_back(&node);
  const Expr* first = postfix_base(node);
  level.first_key = {first, static_cast<uint32_t>(indent.size()), flag_bits(false)};
  bool walk = true;
  if (node.is<Expr::Call>() && first->is<Expr::Call>()) {
    auto [it, first_request] = memo.try_emplace(level.first_key);
    walk = !it->second.kept;
    level.keep_first = walk && !first_request;
  }
  if (walk)
    for (const Expr* base = first; postfix_base(*base); base = postfix_base(*base)) lists.postfix.push_back(base);
  level.end = static_cast<uint32_t>(lists.postfix.size());
  level.operand = postfix_base(*lists.postfix.back());
}

// A level's text once its operand's is known: `text` holds the operand's and
// becomes the level's.
void Context::close_chain_level(const ChainLevel& level, ChainLists& lists, const std::string& indent,
                                std::string& text) {
  const Expr& root = *level.operand;
  if (level.form == ChainLevel::Form::Postfix) {
    text = wrap_if(postfix_operand_wrapped(root), std::move(text));
    for (uint32_t i = level.end; i-- > level.begin;) {
      const Expr* link = lists.postfix[i];
      if (const auto* call = link->as<Expr::Call>()) {
        FlagGuard g(in_arguments, true);
        text += format_call_args(call->args, call->trailing_comma, indent);
      } else {
        text += '[';
        text += format_expr(*link->as<Expr::Index>()->index, false, indent);
        text += ']';
      }
      if (level.keep_first && link == level.first_key.expr) keep_in_memo(memo, level.first_key, text);
    }
    return;
  }
  std::span<const ChainLink> links(lists.members.data() + level.begin, level.end - level.begin);
  if (level.form == ChainLevel::Form::OneMember) {
    // Appended in place: copying the object's text would copy a chain of
    // members and indexings once per link.
    const ChainLink& l = links[0];
    text = wrap_if(postfix_operand_wrapped(root), std::move(text));
    text += '.';
    text += l.name;
    if (l.args) text += format_call_args_marked(*l.args, l.trailing_comma, indent);
    return;
  }
  text = wrap_if(!level.after_block && in_paren_postfix(root), std::move(text));
  std::string child = level.after_block ? indent : child_of(indent);
  for (const ChainLink& l : links) {
    if (!continues_line(l.name) && !level.after_block) {
      text += format_member_segment("", l);
      continue;
    }
    text += '\n';
    text += format_member_segment(child, l);
  }
}

// Down the chain in a loop: a chain is as deep as it is long.
bool Context::has_breaking_lambda(const Expr& e) const {
  for (const Expr* link = &e; link; link = chain_operand(*link)) {
    if (must_break_lambda_body(*link)) return true;
    for (const Expr& a : chain_args(*link))
      if (must_break_lambda_body(a) || has_breaking_lambda(a)) return true;
  }
  return false;
}

// Whether a chain's one-line text can be at most `width` long: each call
// prints at least `()`, each member its `.` and name, each indexing its
// brackets. Looks no further down than that width allows, so asking at every
// link of a long chain stays linear.
bool Context::inline_may_fit(const Expr& e, std::size_t width) const {
  std::size_t least = 0;
  for (const Expr* link = &e; link && least <= width; link = chain_operand(*link)) {
    if (auto* m = link->as<Expr::Member>()) least += 1 + m->name.size() + (m->args ? 2 : 0);
    else if (chain_operand(*link)) least += 2;
  }
  return least <= width;
}

}  // namespace kiv::parse::fmt
