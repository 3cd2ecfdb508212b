// Statements, block layout and the aligned flush of single-line groups.
#include <algorithm>

#include "context.hpp"
#include "kiv/common/utf8.hpp"

namespace kiv::parse::fmt {

namespace {

std::string export_text(bool exported) { return exported ? "export " : ""; }

std::string annotation(const TypeExpr* ty) { return ty ? ": " + fmt_type(*ty) : std::string(); }

void strip_trailing_newlines(std::string& s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string quoted(std::string_view text) { return escape_string_literal(text); }

// The lines joined by newlines, less the indent that begins the first: the
// caller places the block's first line.
std::string joined_without_indent(const std::vector<std::string>& lines, const std::string& indent) {
  std::size_t size = 0;
  for (const std::string& l : lines) size += l.size() + 1;
  std::string out;
  out.reserve(size);
  const bool drop = !lines.empty() && lines.front().starts_with(indent);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out.append(lines[i], i == 0 && drop ? indent.size() : 0);
  }
  // An indent holding a line break could still begin the joined text.
  if (!drop && out.starts_with(indent)) out.erase(0, indent.size());
  return out;
}

}  // namespace

// A block whose statements all print nothing reads back as its result alone,
// so it is printed as that result unless a comment needs the line above it.
bool Context::starts_own_line(const Expr& value) const {
  auto* b = value.as<Expr::Block>();
  if (!b) return false;
  for (const Stmt& s : b->stmts) {
    auto* x = s.as<Stmt::ExprStmt>();
    if (!x || !x->expr->is<Expr::NullLit>()) return true;
  }
  return has_comment_at(b->result->span().start);
}

std::string Context::format_binding_value(std::string header, const Expr& value, const std::string& indent) {
  if (starts_own_line(value)) {
    if (!header.empty() && header.back() == ' ') header.pop_back();
    std::string child = child_of(indent);
    return header + "\n" + child + format_expr(value, false, child);
  }
  std::string text = format_expr(value, false, indent);
  // Without carriage returns the line walk below only drops a final newline.
  if (text.find('\r') == std::string::npos) {
    // The header goes in front in place: the value's text may be as long as the file.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    text.insert(0, header);
    return text;
  }
  std::string out = header;
  std::size_t pos = 0;
  bool first = true;
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string::npos ? text.size() : nl;
    std::string_view line(text.data() + pos, end - pos);
    if (nl != std::string::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (nl == std::string::npos && line.empty() && !first) break;
    if (!first) out += "\n";
    out += line;
    first = false;
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return out;
}

std::string Context::format_stmt(const Stmt& s, const std::string& indent) {
  if (auto* v = s.as<Stmt::Val>()) {
    std::string header =
        indent + export_text(v->exported) + "val " + format_pattern(*v->pattern) + annotation(v->ty) + " = ";
    return format_binding_value(std::move(header), *v->value, indent);
  }
  if (auto* v = s.as<Stmt::Var>()) {
    std::string header = indent + export_text(v->exported) + "var " + std::string(v->name) + annotation(v->ty) + " = ";
    return format_binding_value(std::move(header), *v->value, indent);
  }
  if (auto* t = s.as<Stmt::TypeDecl>()) {
    std::string params;
    for (uint32_t i = 0; i < t->type_params.size(); ++i) {
      if (i) params += ", ";
      params += t->type_params[i];
    }
    std::string name = std::string(t->name) + (params.empty() ? "" : "<" + params + ">");
    return indent + export_text(t->exported) + "type " + name + " = " + fmt_type(*t->ty);
  }
  if (auto* im = s.as<Stmt::Import>()) {
    std::string items;
    for (uint32_t i = 0; i < im->bindings.size(); ++i) {
      if (i) items += ", ";
      const ImportBinding& b = im->bindings[i];
      items += b.name;
      if (b.alias) items += " as " + std::string(*b.alias);
    }
    return indent + "import { " + items + " } from " + quoted(im->path);
  }
  if (auto* f = s.as<Stmt::ForeignImport>()) {
    std::string child = child_of(indent);
    std::string out = indent + "import foreign " + quoted(f->library);
    for (const ForeignBinding& b : f->bindings) {
      std::string leading = leading_comments_text(b.span.start, child);
      if (!leading.empty()) {
        strip_trailing_newlines(leading);
        out += "\n" + leading;
      }
      out += "\n" + child + "val " + std::string(b.name) + ": " + fmt_type(*b.ty);
      // A comment after a binding line stays at the end of that line.
      std::string trailing = trailing_comment_text(b.span.start);
      if (!trailing.empty()) out += " " + trailing;
    }
    return out;
  }
  if (auto* r = s.as<Stmt::Replace>()) {
    return format_binding_value(indent + "replace " + std::string(r->name) + " = ", *r->value, indent);
  }
  const auto& x = std::get<Stmt::ExprStmt>(s.node);
  return indent + format_expr(*x.expr, true, indent);
}

std::string Context::format_stmt_inline(const Stmt& s) {
  if (auto* v = s.as<Stmt::Val>())
    return export_text(v->exported) + "val " + format_pattern(*v->pattern) + annotation(v->ty) + " = " +
           format_expr_inline(*v->value);
  if (auto* v = s.as<Stmt::Var>())
    return export_text(v->exported) + "var " + std::string(v->name) + annotation(v->ty) + " = " +
           format_expr_inline(*v->value);
  if (auto* x = s.as<Stmt::ExprStmt>()) return format_expr_inline(*x->expr);
  return std::string(kNonInlineStmt);
}

void Context::push_statement(const Stmt& s, const std::string& indent, std::vector<PendingLine>& group,
                             std::vector<std::string>& lines, bool& first) {
  if (is_null_stmt(s)) return;
  auto* x = s.as<Stmt::ExprStmt>();
  uint32_t key = stmt_key(s);
  uint32_t head = stmt_head(s);
  bool shares_line = shares_line_with_previous(head);
  previous_statement_key = key;
  if (!first && !shares_line && blank_line_before(first_leading_comment_start(key, head))) {
    flush_statement_group(group, lines);
    lines.emplace_back();
  }
  std::string leading = x ? leading_comments_above(*x->expr, indent) : leading_comments_text(key, indent);
  if (!leading.empty()) {
    flush_statement_group(group, lines);
    strip_trailing_newlines(leading);
    lines.push_back(std::move(leading));
  }
  std::string text = x ? indent + format_expr(*x->expr, true, indent) : format_stmt(s, indent);
  std::string comment = trailing_comment_text(key);
  if (!comment.empty() && ends_in_blank_line(text)) {
    flush_statement_group(group, lines);
    lines.push_back(std::move(text));
    lines.push_back(indent + comment);
  } else if (has_newline(text)) {
    flush_statement_group(group, lines);
    // At the end of the statement's last line the comment would be filed at
    // whatever that line holds when read again; above the statement it stays.
    if (!comment.empty() && x && operator_on_last_line(*x->expr, text)) text += " " + comment;
    else if (!comment.empty()) lines.push_back(indent + comment);
    lines.push_back(std::move(text));
  } else {
    bool binding = s.is<Stmt::Val>() || s.is<Stmt::Var>();
    group.push_back(PendingLine{std::move(text), std::move(comment), comment_aligned_at(key),
                                binding && equals_aligned_at(key), binding});
  }
  first = false;
}

// A statement sharing its line with the one before has no line above it of
// its own, so a blank line there is the earlier statement's.
bool Context::shares_line_with_previous(uint32_t head) const {
  return previous_statement_key != UINT32_MAX && !on_different_lines(previous_statement_key, head);
}

// Whether the last line of `printed`, the text of a binary or `??`
// expression, ends with the whole right operand, and so holds the operator. A
// right operand that broke itself (a chain the user wrote over lines) ends
// with a line of its own, where a comment would be filed at that operand when
// read again.
bool Context::right_operand_on_last_line(const Expr& e, std::string_view printed) {
  std::string right;
  if (auto* b = e.as<Expr::Binary>())
    right = wrap_binary_operand(*b->right, b->op, true, format_expr_inline(*b->right));
  else if (auto* c = e.as<Expr::Coalesce>())
    right = wrap_coalesce_operand(*c->right, true, format_expr_inline(*c->right));
  else return false;
  return !has_newline(right) && printed.substr(printed.rfind('\n') + 1).ends_with(right);
}

// A result like `(if …\n…) / x` whose left operand breaks: above it, its
// comment would be filed inside that operand when read again; at the end of the
// operator's line it comes back to the result.
bool Context::operator_on_last_line(const Expr& result, std::string_view printed) {
  return has_anchor_before_start(result) && right_operand_on_last_line(result, printed);
}

std::string Context::format_block(const Expr::Block& b, const std::string& indent) {
  ValueGuard<uint32_t> previous(previous_statement_key, UINT32_MAX);
  std::vector<std::string> lines;
  std::vector<PendingLine> group;
  bool first = true;
  // Comments filed at the block itself (a branch that is a block starts where
  // its first line does) go above that line, unless a statement claims them.
  bool own_key_claimed = b.result->span().start == b.span.start;
  for (const Stmt& s : b.stmts) own_key_claimed = own_key_claimed || stmt_key(s) == b.span.start;
  if (!own_key_claimed) {
    std::string own = leading_comments_text(b.span.start, indent);
    strip_trailing_newlines(own);
    if (!own.empty()) lines.push_back(std::move(own));
  }
  for (const Stmt& s : b.stmts) push_statement(s, indent, group, lines, first);
  flush_statement_group(group, lines);

  const Expr& result = *b.result;
  uint32_t key = result.span().start;
  // A placeholder result can share its position with a statement of the block,
  // whose comments are printed already.
  bool shared = false;
  for (const Stmt& s : b.stmts) shared = shared || stmt_key(s) == key;
  const uint32_t result_start = leftmost_start(result);
  if (!first && !shares_line_with_previous(result_start) &&
      blank_line_before(first_leading_comment_start(key, result_start)))
    lines.emplace_back();
  std::string leading = shared ? std::string() : leading_comments_above(result, indent);
  if (!leading.empty()) {
    strip_trailing_newlines(leading);
    lines.push_back(std::move(leading));
  }
  std::string line = indent + format_expr(result, true, indent);
  std::string comment = shared ? std::string() : trailing_comment_text(key);
  if (!comment.empty() && has_newline(line) && !operator_on_last_line(result, line)) lines.push_back(indent + comment);
  else if (!comment.empty()) line += " " + comment;
  lines.push_back(std::move(line));

  return joined_without_indent(lines, indent);
}

void flush_statement_group(std::vector<PendingLine>& group, std::vector<std::string>& lines) {
  if (group.empty()) return;
  bool comment_align = false;
  std::size_t comment_col = 0;
  for (const PendingLine& p : group)
    if (p.comment_aligned && !p.comment.empty()) comment_align = true;
  if (comment_align)
    for (const PendingLine& p : group)
      if (!p.comment.empty()) comment_col = std::max(comment_col, char_count(p.text));

  bool eq_align = false;
  std::size_t eq_col = 0;
  for (const PendingLine& p : group)
    if (p.eq_aligned && !has_newline(p.text)) eq_align = true;
  if (eq_align)
    for (const PendingLine& p : group) {
      if (!p.is_binding || has_newline(p.text)) continue;
      std::size_t k = p.text.find(" = ");
      if (k != std::string::npos) eq_col = std::max(eq_col, k);
    }

  for (PendingLine& p : group) {
    std::string text = std::move(p.text);
    if (eq_align && p.is_binding && !has_newline(text)) {
      std::size_t k = text.find(" = ");
      if (k != std::string::npos && k < eq_col) text.insert(k, eq_col - k, ' ');
    }
    if (!p.comment.empty()) {
      if (comment_align) {
        std::size_t n = char_count(text);
        text += std::string(comment_col > n ? comment_col - n : 0, ' ') + " " + p.comment;
      } else {
        text += " " + p.comment;
      }
    }
    lines.push_back(std::move(text));
  }
  group.clear();
}

}  // namespace kiv::parse::fmt
