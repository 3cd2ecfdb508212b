// The single-line printer, argument lists and the literal printers.
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "context.hpp"
#include "kiv/common/utf8.hpp"

namespace kiv::parse::fmt {

std::string suffix_text(std::optional<NumSuffix> suffix) {
  if (!suffix) return {};
  static constexpr std::string_view kTexts[] = {"i8", "i16", "i32", "i64", "u8", "u16", "u32", "u64", "f32", "f64"};
  auto i = static_cast<unsigned>(*suffix);
  return i < std::size(kTexts) ? std::string(kTexts[i]) : std::string();
}

std::string format_float_literal(double value) {
  // Past the largest double a literal reads as infinity; this is one that does.
  if (std::isinf(value)) return "1e999";
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string text(buf, res.ptr);
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

namespace {

void escape_into(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '$': out += (i + 1 < text.size() && text[i + 1] == '{') ? "\\$" : "$"; break;
      default: out += c;
    }
  }
}

}  // namespace

std::string escape_string_literal(std::string_view text) {
  std::string out = "\"";
  escape_into(out, text);
  out += "\"";
  return out;
}

// A literal too large for a double is kept as written: its value has no plain
// decimal form that reads back.
std::string Context::format_float_lit(const Expr::FloatLit& e) const {
  if (std::isinf(e.value) && has_source() && e.span.start < e.span.end && e.span.end <= source->char_count())
    return std::string(source->slice(e.span.start, e.span.end));
  return format_float_literal(e.value) + suffix_text(e.suffix);
}

std::string Context::format_int_literal(const Expr::IntLit& e) const {
  std::string suffix = suffix_text(e.suffix);
  if (auto radix = radix_literal_text(e.span, e.value)) return *radix + suffix;
  if (e.value < 0)
    if (auto digits = decimal_literal_text(e.span, e.value)) return *digits + suffix;
  return std::to_string(e.value) + suffix;
}

// Holes go on one line whatever their content: a line break inside `${...}`
// would read back as a different program.
std::string Context::format_interp_string(const List<StringPart>& parts) {
  std::string out = "\"";
  for (const StringPart& p : parts) {
    if (p.kind == StringPart::Kind::Literal) {
      escape_into(out, p.text);
    } else if (p.expr) {
      FlagGuard g(in_hole, true);
      out += "${" + format_expr_inline(*p.expr) + "}";
    }
  }
  out += "\"";
  return out;
}

// A default that holds a block cannot share one line with the parameters:
// inside the parentheses its statements are told apart by their columns, so
// it takes the block layout at the line's indent.
std::string Context::format_param(const Param& p, const std::string& indent) {
  std::string out = format_pattern(*p.pattern);
  if (p.ty) out += ": " + fmt_type(*p.ty);
  if (p.default_value) out += " = " + format_default(*p.default_value, indent);
  return out;
}

// A default is printed on one line and, when that breaks a line, again in the
// block layout; a lambda's head is printed by every layout tried around it, so
// defaults inside defaults would double the work at each level. Each is
// printed once per indent and flags.
std::string Context::format_default(const Expr& value, const std::string& indent) {
  const MemoKey key{&value, static_cast<uint32_t>(indent.size()),
                    static_cast<uint8_t>(flag_bits(false) | in_hole << 5)};
  if (auto found = default_memo.find(key); found != default_memo.end()) {
    set_flag_bits(found->second.flags_after);
    return found->second.text;
  }
  std::string text = format_expr_inline(value);
  if (has_newline(text)) text = format_expr(value, false, indent);
  keep_in_memo(default_memo, key, text);
  return text;
}

// A lambda's one-line body runs on over `else`, so a lambda branch before it
// keeps parentheses.
std::string Context::then_before_else(const Expr& then_branch) {
  std::string text = format_expr_inline(then_branch);
  return then_branch.is<Expr::Lambda>() ? "(" + text + ")" : text;
}

std::string Context::inline_args(const List<Expr>& args, bool trailing) {
  FlagGuard g(in_arguments, true);
  note_argument_lambdas(args);
  std::string out = "(";
  for (uint32_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    out += format_expr_inline(args[i]);
  }
  if (trailing && !args.empty()) out += ",";
  out += ")";
  return out;
}

// A chain of left operands (`1 + 1 + … + 1`, `f()()…()`, `a.b.c`) is as deep as
// it is long: it prints from its innermost operand up, appending each link in
// place, rather than by recursion with a copy of the text at every level. A
// left operand's parentheses all open at the start of the text, so they are
// counted first; their answers are asked from the innermost up, as the
// printing would, so the memos behind them fill without a deep descent.
std::string Context::format_expr_inline(const Expr& e) {
  if (!left_operand(e)) return format_inline_leaf(e);
  std::vector<const Expr*> links{&e};
  const Expr* innermost = left_operand(e);
  for (const Expr* left; (left = left_operand(*innermost)); innermost = left) links.push_back(innermost);
  std::vector<bool> wrapped(links.size());
  std::size_t opens = 0;
  for (std::size_t i = links.size(); i-- > 0;) opens += wrapped[i] = inline_left_wrapped(*links[i]);
  std::string text(opens, '(');
  text += format_inline_leaf(*innermost);
  for (std::size_t i = links.size(); i-- > 0;) {
    if (wrapped[i]) text += ')';
    append_inline_after_left(*links[i], text);
  }
  return text;
}

bool Context::inline_left_wrapped(const Expr& e) const {
  if (auto* n = e.as<Expr::Binary>()) return binary_operand_wrapped(*n->left, n->op, false);
  if (auto* n = e.as<Expr::Coalesce>()) return coalesce_operand_wrapped(*n->left, false);
  if (auto* n = e.as<Expr::Is>()) return test_operand_wrapped(*n->value);
  if (auto* n = e.as<Expr::Has>()) return test_operand_wrapped(*n->value);
  if (auto* n = e.as<Expr::Call>()) return in_paren_postfix(*n->callee);
  if (auto* n = e.as<Expr::Member>()) return in_paren_postfix(*n->object);
  if (auto* n = e.as<Expr::Index>()) return in_paren_postfix(*n->object);
  return false;
}

void Context::append_inline_after_left(const Expr& e, std::string& out) {
  if (auto* n = e.as<Expr::Binary>()) {
    out += ' ';
    out += bin_op_source(n->op);
    out += ' ';
    out += wrap_binary_operand(*n->right, n->op, true, format_expr_inline(*n->right));
  } else if (auto* n = e.as<Expr::Coalesce>()) {
    out += " ?? ";
    out += wrap_coalesce_operand(*n->right, true, format_expr_inline(*n->right));
  } else if (auto* n = e.as<Expr::Is>()) {
    out += " is ";
    out += format_pattern(*n->pattern);
  } else if (auto* n = e.as<Expr::Has>()) {
    out += " has ";
    out += format_pattern(*n->pattern);
  } else if (auto* n = e.as<Expr::Call>()) {
    out += inline_args(n->args, n->trailing_comma);
  } else if (auto* n = e.as<Expr::Member>()) {
    out += '.';
    out += n->name;
    if (n->args) out += inline_args(*n->args, n->trailing_comma);
  } else if (auto* n = e.as<Expr::Index>()) {
    out += '[';
    out += format_expr_inline(*n->index);
    out += ']';
  }
}

std::string Context::format_inline_leaf(const Expr& e) {
  if (auto* n = e.as<Expr::IntLit>()) return format_int_literal(*n);
  if (auto* n = e.as<Expr::FloatLit>()) return format_float_lit(*n);
  if (auto* n = e.as<Expr::StringLit>()) return escape_string_literal(n->value);
  if (auto* n = e.as<Expr::BoolLit>()) return n->value ? "true" : "false";
  if (e.is<Expr::NullLit>()) return "null";
  if (auto* n = e.as<Expr::Ident>()) return std::string(n->name);
  if (auto* n = e.as<Expr::InterpString>()) return format_interp_string(n->parts);
  if (auto* n = e.as<Expr::Unary>())
    return std::string(n->op == UnaryOp::BitNot ? "~" : "!") +
           after_prefix(wrap_unary_operand(*n->operand, format_expr_inline(*n->operand)));
  if (auto* n = e.as<Expr::IndexAssign>()) {
    if (n->value->is<Expr::Block>()) return format_expr(e, false, "");
    return format_expr_inline(*n->object) + "[" + format_expr_inline(*n->index) +
           "] = " + format_expr_inline(*n->value);
  }
  if (auto* n = e.as<Expr::Assign>()) {
    if (n->value->is<Expr::Block>()) return format_expr(e, false, "");
    return std::string(n->name) + " = " + format_expr_inline(*n->value);
  }
  if (auto* n = e.as<Expr::If>())
    return "if " + format_expr_inline(*n->condition) + " then " + then_before_else(*n->then_branch) + " else " +
           format_expr_inline(*n->else_branch);
  // Arms joined on one line do not read back; a match always takes its broken form.
  if (auto* n = e.as<Expr::Match>()) return format_match(*n, "");
  if (auto* n = e.as<Expr::Block>()) {
    if (n->stmts.empty()) return format_expr_inline(*n->result);
    // A hole's statements stood on one line, so they read back joined by spaces.
    std::string out;
    for (const Stmt& s : n->stmts) {
      // `null` statements print nothing, as in the block layout.
      auto* x = s.as<Stmt::ExprStmt>();
      if (x && x->expr->is<Expr::NullLit>()) continue;
      out += format_stmt_inline(s) + (in_hole ? " " : "\n");
    }
    out += format_expr_inline(*n->result);
    return out;
  }
  if (auto* n = e.as<Expr::Lambda>()) {
    std::string head = lambda_head(*n, "");
    FlagGuard g(in_arguments, false);
    return head + " => " + format_expr_inline(*n->body);
  }
  if (auto* n = e.as<Expr::Object>()) {
    std::string out = "{ ";
    for (uint32_t i = 0; i < n->fields.size(); ++i) {
      if (i) out += ", ";
      out += format_object_entry_inline(n->fields[i]);
    }
    out += " }";
    return out;
  }
  if (auto* n = e.as<Expr::Array>()) {
    std::string out = "[";
    for (uint32_t i = 0; i < n->elements.size(); ++i) {
      if (i) out += ", ";
      out += format_array_element_inline(n->elements[i]);
    }
    out += "]";
    return out;
  }
  const auto& t = std::get<Expr::Tuple>(e.node);
  std::string out = "(";
  for (uint32_t i = 0; i < t.elements.size(); ++i) {
    if (i) out += ", ";
    out += format_expr_inline(t.elements[i]);
  }
  if (t.elements.size() == 1) out += ",";
  out += ")";
  return out;
}

// ---- argument lists ------------------------------------------------------------

namespace {

bool closes_on_indent(std::string_view text, const std::string& indent) {
  std::string_view last = last_line(text);
  return last.size() == indent.size() + 1 && last.substr(0, indent.size()) == indent &&
         (last.back() == ']' || last.back() == '}');
}

bool is_literal_bodied_lambda(const Expr& e) {
  auto* l = e.as<Expr::Lambda>();
  return l && (l->body->is<Expr::Object>() || l->body->is<Expr::Array>());
}

}  // namespace

std::string Context::format_call_args(const List<Expr>& args, bool trailing_comma, const std::string& indent) {
  if (args.empty()) return "()";
  note_argument_lambdas(args);
  std::string trailing = trailing_comma ? "," : "";
  std::vector<std::string> flat;
  bool any_break = false;
  std::size_t width = indent.size();
  for (uint32_t i = 0; i < args.size(); ++i) {
    flat.push_back(format_expr(args[i], false, indent));
    any_break = any_break || has_newline(flat.back()) || has_breaking_lambda(args[i]);
    width += flat.back().size() + (i ? 2 : 0);
  }
  auto joined_prefix = [&]() {
    std::string out;
    for (std::size_t i = 0; i + 1 < flat.size(); ++i) out += flat[i] + ", ";
    return out;
  };
  if (!any_break && width <= kLineWidth) {
    std::string out = "(";
    for (std::size_t i = 0; i < flat.size(); ++i) out += (i ? ", " : "") + flat[i];
    out += trailing;
    out += ")";
    return out;
  }
  std::string child = child_of(indent);
  // An argument that breaks at the call's indent breaks one level deeper too,
  // so its text there is made only for the layout that puts it there. Made
  // for every argument, it printed each level of a nest of calls and lambdas
  // at one more indent than the level above: the square of the depth in texts
  // as long as the whole nest's.
  std::vector<std::optional<std::string>> nested(args.size());
  std::size_t breaking = 0;  // arguments that break one level deeper
  bool last_breaks = false;
  for (uint32_t i = 0; i < args.size(); ++i) {
    if (!has_newline(flat[i])) nested[i] = format_expr(args[i], false, child);
    last_breaks = !nested[i] || has_newline(*nested[i]);
    breaking += last_breaks;
  }
  const Expr& last = args[args.size() - 1];
  if (last_breaks && breaking == 1) {
    // The last argument at the call's indent, printed above: asked for again,
    // it would come back from the memo as one more copy of a text that can
    // hold the whole nest below it.
    std::string t = std::move(flat.back());
    bool hugs = !last.is<Expr::Lambda>() || !has_newline(t) || closes_on_indent(t, indent);
    std::string prefix = args.size() == 1 ? std::string() : joined_prefix();
    if (hugs) return "(" + prefix + t + trailing + ")";
    return "(" + prefix + t + trailing + "\n" + indent + ")";
  }
  if (breaking == 0 && is_literal_bodied_lambda(last)) {
    hugging_last_argument = true;
    std::string t = format_expr(last, false, indent);
    hugging_last_argument = false;
    if (has_newline(t)) {
      std::string prefix = args.size() == 1 ? std::string() : joined_prefix();
      if (closes_on_indent(t, indent)) return "(" + prefix + t + trailing + ")";
      return "(" + prefix + t + trailing + "\n" + indent + ")";
    }
  }
  std::string out = "(\n";
  for (uint32_t i = 0; i < args.size(); ++i) {
    if (i) out += ",\n";
    out += child;
    out += nested[i] ? *nested[i] : format_expr(args[i], false, child);
  }
  out += trailing;
  out += "\n";
  out += indent;
  out += ")";
  return out;
}

std::string Context::format_call_args_marked(const List<Expr>& args, bool trailing_comma, const std::string& indent) {
  FlagGuard g(in_arguments, true);
  return format_call_args(args, trailing_comma, indent);
}

}  // namespace kiv::parse::fmt
