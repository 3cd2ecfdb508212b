/*
 * Walks a parsed program depth first and keeps a message about the first span that breaks a rule.
 * The walk takes the diagnostics, then the statements, and goes down into types, patterns and
 * expressions; these methods call one another, since blocks hold statements and patterns hold
 * expressions. They share one string for the outcome: once it is set, later checks leave it alone,
 * though the walk still runs on. The methods that take a node pointer return at once on null, so
 * optional parts are handed to them untested.
 */
#pragma once

// Span invariants of a parsed tree: every span lies inside the source and
// starts before it ends, and a full span covers its anchor. Returns the first
// violation found, or an empty text.

#include <string>
#include <variant>

#include "kiv/parse/parser.hpp"

namespace kiv::parse::testing {

// One instance serves one tree: error_ is not cleared between calls, so a second call to program
// would return the violation of the first.
class SpanCheck {
 public:
  explicit SpanCheck(uint32_t length) : length_(length) {}

  std::string program(const Program& p, const Diagnostics& diags) {
    // Diagnostics go first, so a bad span among them is reported ahead of one in the tree.
    for (const Diagnostic& d : diags) span(d.span, "diagnostic");
    for (const Stmt& s : p.stmts) stmt(s);
    return error_;
  }

 private:
  void span(Span s, const char* what) {
    if (!error_.empty()) return;
    // An empty span passes, even at the very end: with length 5, 5..5 holds, while 5..6 and 3..2
    // are violations.
    if (s.start > s.end || s.end > length_)
      error_ = std::string(what) + " span " + std::to_string(s.start) + ".." + std::to_string(s.end) + " outside 0.." +
               std::to_string(length_);
  }
  void covers(Span full, Span anchor) {
    // Equal spans pass. For f(x) the full span 0..4 covers the anchor 1..2; a full span of 0..1
    // would fail on its end.
    if (error_.empty() && (full.start > anchor.start || full.end < anchor.end))
      error_ = "full span does not cover its anchor at " + std::to_string(anchor.start);
  }

  void stmt(const Stmt& s) {
    span(s.span(), "statement");
    // decay_t strips the const and the reference from the type of n; without it no is_same_v below
    // would match. A kind with no branch, such as Stmt::Import, has just its own span checked.
    s.visit([this](const auto& n) {
      using T = std::decay_t<decltype(n)>;
      if constexpr (std::is_same_v<T, Stmt::Val>) {
        pattern(n.pattern);
        type(n.ty);
        expr(n.value);
      } else if constexpr (std::is_same_v<T, Stmt::Var>) {
        span(n.name_span, "var name");
        type(n.ty);
        expr(n.value);
      } else if constexpr (std::is_same_v<T, Stmt::TypeDecl>) {
        type(n.ty);
      } else if constexpr (std::is_same_v<T, Stmt::ForeignImport>) {
        for (const ForeignBinding& b : n.bindings) {
          span(b.span, "foreign binding");
          type(b.ty);
        }
      } else if constexpr (std::is_same_v<T, Stmt::Replace>) {
        expr(n.value);
      } else if constexpr (std::is_same_v<T, Stmt::ExprStmt>) {
        expr(n.expr);
      }
    });
  }

  void type(const TypeExpr* t) {
    if (!t) return;
    span(t->span(), "type");
    t->visit([this](const auto& n) {
      using T = std::decay_t<decltype(n)>;
      // Children are found by member name, so a new kind that uses these names is walked with no
      // change here, while a child under another name is passed over silently.
      if constexpr (requires { n.args; })
        for (const TypeExpr* a : n.args) type(a);
      if constexpr (requires { n.elements; })
        for (const TypeExpr* a : n.elements) type(a);
      if constexpr (requires { n.members; })
        for (const TypeExpr* a : n.members) type(a);
      if constexpr (requires { n.params; })
        for (const TypeExpr* a : n.params) type(a);
      if constexpr (requires { n.fields; })
        for (const TypeRecordField& f : n.fields) type(f.ty);
      if constexpr (requires { n.element; }) type(n.element);
      if constexpr (requires { n.result; }) type(n.result);
      if constexpr (requires { n.key; }) type(n.key);
      // Asked by type and not by member name, so that a value member in another kind is not taken
      // for a type.
      if constexpr (std::is_same_v<T, TypeExpr::IndexSignature>) type(n.value);
      if constexpr (requires { n.operand; }) type(n.operand);
      if constexpr (requires { n.object; }) {
        type(n.object);
        type(n.index);
      }
    });
  }

  void pattern(const Pattern* p) {
    if (!p) return;
    span(p->span(), "pattern");
    // Kinds other than these three end with the check of their own span.
    if (auto* lit = p->as<Pattern::Literal>()) expr(lit->value);
    if (auto* arr = p->as<Pattern::Array>())
      for (const Pattern* e : arr->elements) pattern(e);
    if (auto* rec = p->as<Pattern::Record>()) {
      for (const ObjectPatternField& f : rec->fields) {
        expr(f.value);
        pattern(f.pattern);
      }
    }
  }

  void exprs(List<Expr> list) {
    // The list holds the nodes themselves, not pointers to them, hence the address.
    for (const Expr& e : list) expr(&e);
  }

  void expr(const Expr* e) {
    if (!e) return;
    span(e->span(), "expression");
    span(e->full_span(), "expression extent");
    covers(e->full_span(), e->span());
    // Kinds that match no branch, such as IntLit and Ident, end with the checks above.
    e->visit([this](const auto& n) {
      using T = std::decay_t<decltype(n)>;
      if constexpr (std::is_same_v<T, Expr::InterpString>) {
        for (const StringPart& part : n.parts) expr(part.expr);
      } else if constexpr (std::is_same_v<T, Expr::Binary> || std::is_same_v<T, Expr::Coalesce>) {
        expr(n.left);
        expr(n.right);
      } else if constexpr (std::is_same_v<T, Expr::Unary>) {
        expr(n.operand);
      } else if constexpr (std::is_same_v<T, Expr::Call>) {
        expr(n.callee);
        exprs(n.args);
      } else if constexpr (std::is_same_v<T, Expr::Member>) {
        span(n.name_span, "member name");
        expr(n.object);
        // args is absent for x.m and present but empty for x.m(), so it is tested before it is
        // read.
        if (n.args) exprs(*n.args);
      } else if constexpr (std::is_same_v<T, Expr::Index>) {
        expr(n.object);
        expr(n.index);
      } else if constexpr (std::is_same_v<T, Expr::If>) {
        expr(n.condition);
        expr(n.then_branch);
        expr(n.else_branch);
      } else if constexpr (std::is_same_v<T, Expr::Match>) {
        expr(n.subject);
        for (const MatchArm& a : n.arms) {
          span(a.span, "arm");
          pattern(a.head.pattern);
          expr(a.guard);
          expr(a.body);
        }
      } else if constexpr (std::is_same_v<T, Expr::Block>) {
        // Goes back into stmt, so the recursion is as deep as the blocks are nested.
        for (const Stmt& s : n.stmts) stmt(s);
        expr(n.result);
      } else if constexpr (std::is_same_v<T, Expr::Lambda>) {
        for (const Param& p : n.params) {
          pattern(p.pattern);
          type(p.ty);
          expr(p.default_value);
        }
        type(n.return_type);
        expr(n.body);
      } else if constexpr (std::is_same_v<T, Expr::Object>) {
        for (const ObjectField& f : n.fields) {
          expr(f.key);
          expr(f.value);
        }
      } else if constexpr (std::is_same_v<T, Expr::Array>) {
        for (const ArrayElement& el : n.elements) expr(el.expr);
      } else if constexpr (std::is_same_v<T, Expr::Assign>) {
        expr(n.value);
      } else if constexpr (std::is_same_v<T, Expr::IndexAssign>) {
        expr(n.object);
        expr(n.index);
        expr(n.value);
      } else if constexpr (std::is_same_v<T, Expr::Is> || std::is_same_v<T, Expr::Has>) {
        expr(n.value);
        pattern(n.pattern);
      } else if constexpr (std::is_same_v<T, Expr::Tuple>) {
        exprs(n.elements);
      }
    });
  }

  // Counted in the same unit as the spans, or the bound means nothing.
  uint32_t length_;
  // Empty as long as no violation was found, which is also what lets span and covers write to it.
  std::string error_;
};

}  // namespace kiv::parse::testing
