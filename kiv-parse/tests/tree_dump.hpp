/*
 * Turns a parsed tree into text, one node or label per line, with children indented below their
 * parent, and turns diagnostics into lines with positions. The tree is visited in source order:
 * visit picks the overload for the node's kind, which writes its head through line or full and
 * then goes on to the children one level deeper. All of them append to one string, which program
 * returns at the end. Types and patterns are not taken apart but printed as source text within a
 * single line. Golden files depend on the exact text, so a change to a head or a label changes
 * their expected content.
 */
#pragma once

// Structural dumps of a parsed tree for tests: an indented form with kinds,
// names and spans for golden files, and a compact span-free shape for tables.

#include <algorithm>
#include <string>
#include <variant>

#include "kiv/lex/lexer.hpp"
#include "kiv/parse/parser.hpp"
#include "kiv/parse/type_printer.hpp"

namespace kiv::parse::testing {

inline std::string span_text(Span s) { return "@" + std::to_string(s.start) + ".." + std::to_string(s.end); }

// Use a fresh instance for each tree: out_ is not cleared, so a second call to program would
// return both dumps joined.
class TreeDump {
 public:
  // `drop_nulls` leaves out what the formatter drops on purpose: `null`
  // statements, and with them a block that is left with its result alone.
  explicit TreeDump(bool with_spans, bool drop_nulls = false) : spans_(with_spans), drop_nulls_(drop_nulls) {}

  std::string program(const Program& p) {
    for (const Stmt& s : p.stmts) stmt(s, 0);
    return out_;
  }

 private:
  // Two spaces per level, then the text, then the span: depth 2, "Null" and 3..7 give "    Null
  // @3..7". Labels such as "result" pass has_span as false, since an empty span would otherwise
  // print as @0..0.
  void line(int depth, const std::string& text, Span span, bool has_span = true) {
    out_.append(depth * 2, ' ');
    out_ += text;
    if (spans_ && has_span) out_ += " " + span_text(span);
    out_ += '\n';
  }
  // The text goes in as it stands, without escapes, so a newline inside a string also breaks the
  // line of the dump.
  static std::string q(std::string_view s) { return "\"" + std::string(s) + "\""; }
  // The dash has no quotes, which tells an absent name from one that is itself a dash.
  static std::string opt(OptName n) { return n ? q(*n) : "-"; }

  static bool is_null_stmt(const Stmt& s) {
    auto* x = s.as<Stmt::ExprStmt>();
    return x && x->expr && x->expr->is<Expr::NullLit>();
  }
  void stmt(const Stmt& s, int d) {
    if (drop_nulls_ && is_null_stmt(s)) return;
    // Overloads are chosen by the static type of n, so a kind added without a stmt_node does not
    // compile, rather than vanish from the dump.
    s.visit([&](const auto& n) { stmt_node(n, d); });
  }
  void stmt_node(const Stmt::Val& n, int d) {
    line(d, n.exported ? "Val exported" : "Val", n.span);
    pattern(n.pattern, d + 1);
    if (n.ty) type(n.ty, d + 1);
    expr(n.value, d + 1);
  }
  void stmt_node(const Stmt::Var& n, int d) {
    // The name's span is part of the head, which line does not control, so spans_ has to be tested
    // here as well.
    line(d,
         std::string(n.exported ? "Var exported " : "Var ") + q(n.name) +
             (spans_ ? " name" + span_text(n.name_span) : ""),
         n.span);
    if (n.ty) type(n.ty, d + 1);
    expr(n.value, d + 1);
  }
  void stmt_node(const Stmt::TypeDecl& n, int d) {
    std::string params;
    for (Name p : n.type_params) params += " " + q(p);
    line(d, std::string(n.exported ? "TypeDecl exported " : "TypeDecl ") + q(n.name) + params, n.span);
    type(n.ty, d + 1);
  }
  void stmt_node(const Stmt::Import& n, int d) {
    line(d, "Import " + q(n.path), n.span);
    // Bindings have no span to show; one without an alias reads "x" as -.
    for (const ImportBinding& b : n.bindings) line(d + 1, q(b.name) + " as " + opt(b.alias), {}, false);
  }
  void stmt_node(const Stmt::ForeignImport& n, int d) {
    line(d, "ForeignImport " + q(n.library), n.span);
    for (const ForeignBinding& b : n.bindings) {
      line(d + 1, "Binding " + q(b.name), b.span);
      type(b.ty, d + 2);
    }
  }
  void stmt_node(const Stmt::Replace& n, int d) {
    line(d, "Replace " + q(n.name), n.span);
    expr(n.value, d + 1);
  }
  // Adds no line of its own: the expression stands at the statement's depth.
  void stmt_node(const Stmt::ExprStmt& n, int d) { expr(n.expr, d); }

  // t must not be null, so callers test an optional annotation first. Only the outermost span
  // shows; those of nested types do not.
  void type(const TypeExpr* t, int d) {
    // Types print as source; the anchor span follows.
    line(d, "type " + fmt_type(*t), t->span());
  }
  void pattern(const Pattern* p, int d) { line(d, "pattern " + format_pattern(*p), p->span()); }

  // A missing part still takes a line, so an If has three children whether or not it has an else,
  // and the later ones cannot be mistaken for the earlier.
  void expr(const Expr* e, int d) {
    if (!e) {
      line(d, "<none>", {}, false);
      return;
    }
    e->visit([&](const auto& n) { expr_node(*e, n, d); });
  }
  // Puts the extent before the anchor that line adds: f(x) gives "Call full@0..4 @1..2".
  void full(const Expr& e, const std::string& head, int d) {
    line(d, head + (spans_ ? " full" + span_text(e.full_span()) : ""), e.span());
  }
  void expr_node(const Expr&, const Expr::IntLit& n, int d) {
    // The suffix follows the value, so 1i32 and 1 give different lines.
    line(d, "Int " + std::to_string(n.value) + (n.suffix ? " " + std::string(num_suffix_name(*n.suffix)) : ""), n.span);
  }
  void expr_node(const Expr&, const Expr::FloatLit& n, int d) { line(d, "Float " + lex::debug_float(n.value), n.span); }
  void expr_node(const Expr&, const Expr::StringLit& n, int d) { line(d, "Str " + q(n.value), n.span); }
  void expr_node(const Expr&, const Expr::BoolLit& n, int d) { line(d, n.value ? "Bool true" : "Bool false", n.span); }
  void expr_node(const Expr&, const Expr::NullLit& n, int d) { line(d, "Null", n.span); }
  void expr_node(const Expr&, const Expr::Ident& n, int d) { line(d, "Ident " + q(n.name), n.span); }
  void expr_node(const Expr&, const Expr::InterpString& n, int d) {
    line(d, "Interp", n.span);
    for (const StringPart& p : n.parts) {
      // Literal text has no span of its own to show; the other parts are whole expressions and
      // print as such.
      if (p.kind == StringPart::Kind::Literal) {
        line(d + 1, "Lit " + q(p.text), {}, false);
      } else {
        expr(p.expr, d + 1);
      }
    }
  }
  void expr_node(const Expr&, const Expr::Binary& n, int d) {
    line(d, "Binary " + std::string(bin_op_name(n.op)), n.span());
    expr(n.left, d + 1);
    expr(n.right, d + 1);
  }
  void expr_node(const Expr&, const Expr::Coalesce& n, int d) {
    line(d, "Coalesce", n.span);
    expr(n.left, d + 1);
    expr(n.right, d + 1);
  }
  void expr_node(const Expr&, const Expr::Unary& n, int d) {
    line(d, "Unary " + std::string(unary_op_name(n.op)), n.span);
    expr(n.operand, d + 1);
  }
  void args(List<Expr> a, int d) {
    for (const Expr& e : a) expr(&e, d);
  }
  void expr_node(const Expr& e, const Expr::Call& n, int d) {
    full(e, n.trailing_comma ? "Call trailing," : "Call", d);
    expr(n.callee, d + 1);
    args(n.args, d + 1);
  }
  void expr_node(const Expr& e, const Expr::Member& n, int d) {
    std::string head = "Member " + q(n.name) + (spans_ ? " name" + span_text(n.name_span) : "");
    // Tells x.m() from x.m: both lack argument lines, and only the first has " call" in its head.
    if (n.args) head += n.trailing_comma ? " call trailing," : " call";
    full(e, head, d);
    expr(n.object, d + 1);
    if (n.args) args(*n.args, d + 1);
  }
  void expr_node(const Expr& e, const Expr::Index& n, int d) {
    full(e, "Index", d);
    expr(n.object, d + 1);
    expr(n.index, d + 1);
  }
  void expr_node(const Expr& e, const Expr::If& n, int d) {
    full(e, "If", d);
    expr(n.condition, d + 1);
    expr(n.then_branch, d + 1);
    expr(n.else_branch, d + 1);
  }
  void expr_node(const Expr& e, const Expr::Match& n, int d) {
    full(e, "Match", d);
    expr(n.subject, d + 1);
    for (const MatchArm& a : n.arms) {
      std::string head = a.head.kind == ArmHead::Kind::Is    ? "Arm is "
                         : a.head.kind == ArmHead::Kind::Has ? "Arm has "
                                                             : "Arm else";
      if (a.head.pattern) head += format_pattern(*a.head.pattern);
      line(d + 1, head, a.span);
      // The label and the extra level keep the guard apart from the body, which would otherwise be
      // two expressions in a row at one depth.
      if (a.guard) {
        line(d + 2, "when", {}, false);
        expr(a.guard, d + 3);
      }
      expr(a.body, d + 2);
    }
  }
  void expr_node(const Expr& e, const Expr::Block& n, int d) {
    // all_of is also true for no statements at all, so an empty list counts as nulls only. The
    // result then takes the block's own place and depth: a lambda body of null followed by x dumps
    // the same shape as a plain x. With any other statement the block stays, and stmt drops the
    // nulls inside it.
    if (drop_nulls_ && std::all_of(n.stmts.begin(), n.stmts.end(), is_null_stmt)) return expr(n.result, d);
    full(e, "Block", d);
    for (const Stmt& s : n.stmts) stmt(s, d + 1);
    line(d + 1, "result", {}, false);
    expr(n.result, d + 2);
  }
  void expr_node(const Expr& e, const Expr::Lambda& n, int d) {
    std::string head = "Lambda";
    for (Name t : n.type_params) head += " <" + std::string(t) + ">";
    full(e, head, d);
    for (const Param& p : n.params) {
      std::string text = "param " + format_pattern(*p.pattern);
      if (p.ty) text += ": " + fmt_type(*p.ty);
      // The line carries the pattern's span; the type is part of the text, and a default value
      // goes one level below it.
      line(d + 1, text, p.pattern->span());
      if (p.default_value) expr(p.default_value, d + 2);
    }
    if (n.return_type) type(n.return_type, d + 1);
    expr(n.body, d + 1);
  }
  void expr_node(const Expr& e, const Expr::Object& n, int d) {
    full(e, "Object", d);
    for (const ObjectField& f : n.fields) {
      // A spread has only its value printed; a field prints key and value, with the label marking
      // where each pair starts.
      if (f.kind == ObjectField::Kind::Spread) {
        line(d + 1, "spread", {}, false);
        expr(f.value, d + 2);
      } else {
        line(d + 1, "field", {}, false);
        expr(f.key, d + 2);
        expr(f.value, d + 2);
      }
    }
  }
  void expr_node(const Expr& e, const Expr::Array& n, int d) {
    full(e, "Array", d);
    for (const ArrayElement& el : n.elements) {
      if (el.kind == ArrayElement::Kind::Spread) {
        line(d + 1, "spread", {}, false);
        expr(el.expr, d + 2);
      } else {
        // Plain items need no label, so [a, ...b] differs from [a, b] by the "spread" line and the
        // deeper b.
        expr(el.expr, d + 1);
      }
    }
  }
  void expr_node(const Expr&, const Expr::Assign& n, int d) {
    line(d, "Assign " + q(n.name), n.span);
    expr(n.value, d + 1);
  }
  void expr_node(const Expr& e, const Expr::IndexAssign& n, int d) {
    full(e, "IndexAssign", d);
    expr(n.object, d + 1);
    expr(n.index, d + 1);
    expr(n.value, d + 1);
  }
  void expr_node(const Expr&, const Expr::Is& n, int d) {
    line(d, "Is " + format_pattern(*n.pattern), n.span);
    expr(n.value, d + 1);
  }
  void expr_node(const Expr&, const Expr::Has& n, int d) {
    line(d, "Has " + format_pattern(*n.pattern), n.span);
    expr(n.value, d + 1);
  }
  void expr_node(const Expr&, const Expr::Tuple& n, int d) {
    line(d, "Tuple", n.span);
    args(n.elements, d + 1);
  }

  bool spans_;
  bool drop_nulls_ = false;
  std::string out_;
};

// "line:col" of a character offset, 1-based.
inline std::string line_col(const std::u32string& chars, uint32_t offset) {
  uint32_t line = 1, col = 1;
  for (uint32_t i = 0; i < offset && i < chars.size(); ++i) {
    if (chars[i] == U'\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return std::to_string(line) + ":" + std::to_string(col);
}

// chars must be the decoded source, since the spans index characters and not bytes; with UTF-8
// bytes the columns would drift after the first non-ASCII character.
inline std::string dump_diagnostics(const Diagnostics& diags, const std::u32string& chars) {
  std::string out;
  for (const Diagnostic& d : diags) {
    // The brackets show a half-open range: a one-character problem at offset 4 reads "[4,5)". The
    // raw offsets stay beside line and column because those give the start alone.
    out += line_col(chars, d.span.start) + " [" + std::to_string(d.span.start) + "," + std::to_string(d.span.end) +
           ") " + d.message + "\n";
    if (d.hint) out += "    hint: " + *d.hint + "\n";
  }
  return out;
}

}  // namespace kiv::parse::testing
