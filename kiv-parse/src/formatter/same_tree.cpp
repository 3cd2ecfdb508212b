// A walk over two trees at once that stops at the first difference.
#include "same_tree.hpp"

#include "context.hpp"

#include <algorithm>
#include <bit>
#include <variant>

#include "kiv/parse/type_printer.hpp"

namespace kiv::parse::fmt {
namespace {

// Statements without the `null` ones, which the formatter drops.
template <class F>
bool each_kept_pair(List<Stmt> a, List<Stmt> b, F same) {
  uint32_t i = 0, j = 0;
  for (;;) {
    while (i < a.size() && is_null_stmt(a[i])) ++i;
    while (j < b.size() && is_null_stmt(b[j])) ++j;
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (!same(a[i], b[j])) return false;
    ++i, ++j;
  }
}

// A block whose statements are all `null` stands for its result.
const Expr* unwrap_null_block(const Expr* e) {
  while (e) {
    auto* b = e->as<Expr::Block>();
    if (!b || !std::all_of(b->stmts.begin(), b->stmts.end(), is_null_stmt)) break;
    e = b->result;
  }
  return e;
}

class TreePair {
 public:
  bool stmts(List<Stmt> a, List<Stmt> b) {
    return each_kept_pair(a, b, [&](const Stmt& x, const Stmt& y) { return stmt(x, y); });
  }

 private:
  bool stmt(const Stmt& a, const Stmt& b) {
    if (a.node.index() != b.node.index()) return false;
    return a.visit([&](const auto& x) { return stmt_node(x, b); });
  }
  template <class T>
  static const T& same_kind(const T&, const Stmt& b) { return *b.as<T>(); }

  bool stmt_node(const Stmt::Val& x, const Stmt& b) {
    const auto& y = same_kind(x, b);
    return x.exported == y.exported && pattern(x.pattern, y.pattern) && type(x.ty, y.ty) &&
           expr(x.value, y.value);
  }
  bool stmt_node(const Stmt::Var& x, const Stmt& b) {
    const auto& y = same_kind(x, b);
    return x.exported == y.exported && x.name == y.name && type(x.ty, y.ty) && expr(x.value, y.value);
  }
  bool stmt_node(const Stmt::TypeDecl& x, const Stmt& b) {
    const auto& y = same_kind(x, b);
    return x.exported == y.exported && x.name == y.name && names(x.type_params, y.type_params) &&
           type(x.ty, y.ty);
  }
  bool stmt_node(const Stmt::Import& x, const Stmt& b) {
    const auto& y = same_kind(x, b);
    return x.path == y.path && std::equal(x.bindings.begin(), x.bindings.end(), y.bindings.begin(),
                                          y.bindings.end(), [](const ImportBinding& p, const ImportBinding& q) {
                                            return p.name == q.name && p.alias == q.alias;
                                          });
  }
  bool stmt_node(const Stmt::ForeignImport& x, const Stmt& b) {
    const auto& y = same_kind(x, b);
    return x.library == y.library &&
           std::equal(x.bindings.begin(), x.bindings.end(), y.bindings.begin(), y.bindings.end(),
                      [&](const ForeignBinding& p, const ForeignBinding& q) {
                        return p.name == q.name && type(p.ty, q.ty);
                      });
  }
  bool stmt_node(const Stmt::Replace& x, const Stmt& b) {
    const auto& y = same_kind(x, b);
    return x.name == y.name && expr(x.value, y.value);
  }
  bool stmt_node(const Stmt::ExprStmt& x, const Stmt& b) { return expr(x.expr, same_kind(x, b).expr); }

  static bool names(List<Name> a, List<Name> b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }
  static bool types(List<TypeExpr*> a, List<TypeExpr*> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const TypeExpr* x, const TypeExpr* y) { return type(x, y); });
  }
  static bool type(const TypeExpr* a, const TypeExpr* b) {
    if (!a || !b) return a == b;
    if (a->node.index() != b->node.index()) return false;
    return a->visit([&](const auto& x) { return type_node(x, *b->as<std::decay_t<decltype(x)>>()); });
  }
  static bool type_node(const TypeExpr::Named& x, const TypeExpr::Named& y) { return x.name == y.name; }
  static bool type_node(const TypeExpr::Generic& x, const TypeExpr::Generic& y) {
    return x.name == y.name && types(x.args, y.args);
  }
  static bool type_node(const TypeExpr::Array& x, const TypeExpr::Array& y) { return type(x.element, y.element); }
  static bool type_node(const TypeExpr::Tuple& x, const TypeExpr::Tuple& y) { return types(x.elements, y.elements); }
  static bool type_node(const TypeExpr::Union& x, const TypeExpr::Union& y) { return types(x.members, y.members); }
  static bool type_node(const TypeExpr::Intersection& x, const TypeExpr::Intersection& y) {
    return types(x.members, y.members);
  }
  static bool type_node(const TypeExpr::Function& x, const TypeExpr::Function& y) {
    return types(x.params, y.params) && type(x.result, y.result);
  }
  static bool type_node(const TypeExpr::Record& x, const TypeExpr::Record& y) {
    return std::equal(x.fields.begin(), x.fields.end(), y.fields.begin(), y.fields.end(),
                      [](const TypeRecordField& p, const TypeRecordField& q) {
                        return p.key == q.key && type(p.ty, q.ty);
                      });
  }
  static bool type_node(const TypeExpr::IndexSignature& x, const TypeExpr::IndexSignature& y) {
    return type(x.key, y.key) && type(x.value, y.value);
  }
  static bool type_node(const TypeExpr::StringLiteral& x, const TypeExpr::StringLiteral& y) { return x.text == y.text; }
  static bool type_node(const TypeExpr::IntLiteral& x, const TypeExpr::IntLiteral& y) { return x.value == y.value; }
  static bool type_node(const TypeExpr::KeyOf& x, const TypeExpr::KeyOf& y) { return type(x.operand, y.operand); }
  static bool type_node(const TypeExpr::IndexedAccess& x, const TypeExpr::IndexedAccess& y) {
    return type(x.object, y.object) && type(x.index, y.index);
  }
  static bool pattern(const Pattern* a, const Pattern* b) {
    if (!a || !b) return a == b;
    return format_pattern(*a) == format_pattern(*b);
  }

  bool exprs(List<Expr> a, List<Expr> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](const Expr& x, const Expr& y) { return expr(&x, &y); });
  }
  bool expr(const Expr* a, const Expr* b) {
    a = unwrap_null_block(a), b = unwrap_null_block(b);
    if (!a || !b) return a == b;
    if (a->node.index() != b->node.index()) return false;
    return a->visit([&](const auto& x) { return expr_node(x, *b); });
  }
  template <class T>
  static const T& same_kind(const T&, const Expr& b) { return *b.as<T>(); }

  bool expr_node(const Expr::IntLit& x, const Expr& b) {
    const auto& y = same_kind(x, b);
    return x.value == y.value && x.suffix == y.suffix;
  }
  bool expr_node(const Expr::FloatLit& x, const Expr& b) {
    const auto& y = same_kind(x, b);
    return std::bit_cast<uint64_t>(x.value) == std::bit_cast<uint64_t>(y.value) && x.suffix == y.suffix;
  }
  bool expr_node(const Expr::StringLit& x, const Expr& b) { return x.value == same_kind(x, b).value; }
  bool expr_node(const Expr::BoolLit& x, const Expr& b) { return x.value == same_kind(x, b).value; }
  bool expr_node(const Expr::NullLit&, const Expr&) { return true; }
  bool expr_node(const Expr::Ident& x, const Expr& b) { return x.name == same_kind(x, b).name; }
  bool expr_node(const Expr::InterpString& x, const Expr& b) {
    const auto& y = same_kind(x, b);
    return std::equal(x.parts.begin(), x.parts.end(), y.parts.begin(), y.parts.end(),
                      [&](const StringPart& p, const StringPart& q) {
                        if (p.kind != q.kind) return false;
                        return p.kind == StringPart::Kind::Literal ? p.text == q.text : expr(p.expr, q.expr);
                      });
  }
  bool expr_node(const Expr::Binary& x, const Expr& b) {
    const auto& y = same_kind(x, b);
    return x.op == y.op && expr(x.left, y.left) && expr(x.right, y.right);
  }
  bool expr_node(const Expr::Coalesce& x, const Expr& b) {
    const auto& y = same_kind(x, b);
    return expr(x.left, y.left) && expr(x.right, y.right);
  }
  bool expr_node(const Expr::Unary& x, const Expr& b) {
    const auto& y = same_kind(x, b);
    return x.op == y.op && expr(x.operand, y.operand);
  }
  bool expr_node(const Expr::Call& x, const Expr& b) {
    const auto& y = same_kind(x, b);
    return x.trailing_comma == y.trailing_comma && expr(x.callee, y.callee) && exprs(x.args, y.args);
  }
  bool expr_node(const Expr::Member& x, const Expr& b) {
    const auto& y = same_kind(x, b);
    if (x.name != y.name || bool(x.args) != bool(y.args) || !expr(x.object, y.object)) return false;
    return !x.args || (x.trailing_comma == y.trailing_comma && exprs(*x.args, *y.args));
  }
  bool expr_node(const Expr::Index& x, const Expr& b) {
    const auto& y = same_kind(x, b);
    return expr(x.object, y.object) && expr(x.index, y.index);
  }
  bool expr_node(const Expr::If& x, const Expr& b) {
    const auto& y = same_kind(x, b);
    return expr(x.condition, y.condition) && expr(x.then_branch, y.then_branch) &&
           expr(x.else_branch, y.else_branch);
  }
  bool expr_node(const Expr::Match& x, const Expr& b) {
    const auto& y = same_kind(x, b);
    return expr(x.subject, y.subject) &&
           std::equal(x.arms.begin(), x.arms.end(), y.arms.begin(), y.arms.end(),
                      [&](const MatchArm& p, const MatchArm& q) {
                        return p.head.kind == q.head.kind && pattern(p.head.pattern, q.head.pattern) &&
                               expr(p.guard, q.guard) && expr(p.body, q.body);
                      });
  }
  bool expr_node(const Expr::Block& x, const Expr& b) {
    const auto& y = same_kind(x, b);
    return stmts(x.stmts, y.stmts) && expr(x.result, y.result);
  }
  bool expr_node(const Expr::Lambda& x, const Expr& b) {
    const auto& y = same_kind(x, b);
    return names(x.type_params, y.type_params) &&
           std::equal(x.params.begin(), x.params.end(), y.params.begin(), y.params.end(),
                      [&](const Param& p, const Param& q) {
                        return pattern(p.pattern, q.pattern) && type(p.ty, q.ty) &&
                               expr(p.default_value, q.default_value);
                      }) &&
           type(x.return_type, y.return_type) && expr(x.body, y.body);
  }
  bool expr_node(const Expr::Object& x, const Expr& b) {
    const auto& y = same_kind(x, b);
    return std::equal(x.fields.begin(), x.fields.end(), y.fields.begin(), y.fields.end(),
                      [&](const ObjectField& p, const ObjectField& q) {
                        return p.kind == q.kind && expr(p.key, q.key) && expr(p.value, q.value);
                      });
  }
  bool expr_node(const Expr::Array& x, const Expr& b) {
    const auto& y = same_kind(x, b);
    return std::equal(x.elements.begin(), x.elements.end(), y.elements.begin(), y.elements.end(),
                      [&](const ArrayElement& p, const ArrayElement& q) {
                        return p.kind == q.kind && expr(p.expr, q.expr);
                      });
  }
  bool expr_node(const Expr::Assign& x, const Expr& b) {
    const auto& y = same_kind(x, b);
    return x.name == y.name && expr(x.value, y.value);
  }
  bool expr_node(const Expr::IndexAssign& x, const Expr& b) {
    const auto& y = same_kind(x, b);
    return expr(x.object, y.object) && expr(x.index, y.index) && expr(x.value, y.value);
  }
  bool expr_node(const Expr::Is& x, const Expr& b) {
    const auto& y = same_kind(x, b);
    return pattern(x.pattern, y.pattern) && expr(x.value, y.value);
  }
  bool expr_node(const Expr::Has& x, const Expr& b) {
    const auto& y = same_kind(x, b);
    return pattern(x.pattern, y.pattern) && expr(x.value, y.value);
  }
  bool expr_node(const Expr::Tuple& x, const Expr& b) { return exprs(x.elements, same_kind(x, b).elements); }
};

}  // namespace

bool same_tree(const Program& a, const Program& b) { return TreePair().stmts(a.stmts, b.stmts); }

}  // namespace kiv::parse::fmt
