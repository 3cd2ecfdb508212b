/*
 * Collects the names visible at an offset and the spans of type references, and writes type
 * expressions back as text. Two walks share the scheme of StmtExprWalk: an enter method records
 * what a node contributes, then pushes the children still to be visited. What is pushed last is
 * entered first, so children are pushed in reverse wherever the order of the output matters.
 * ScopeWalk prunes by the cursor's position, while TypeReferenceWalk ignores the cursor. The
 * rendered text supplies the type of a binding that has an annotation.
 */
#include "kiv/lsp/features/completion/scope_walk.hpp"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>

#include "kiv/lsp/features/expr_walk.hpp"
#include "kiv/parse/walk.hpp"

namespace kiv::lsp {
namespace {

using E = parse::Expr;
using S = parse::Stmt;
using P = parse::Pattern;
using T = parse::TypeExpr;

// Both ends count, so a cursor right behind the last character is still inside: a span from 5 to 9
// holds 9 but not 10.
bool holds(Span span, uint32_t offset) { return span.start <= offset && offset <= span.end; }

bool is_lambda(const E* expr) { return expr && expr->is<E::Lambda>(); }

// A rest name is recorded without a type or a span.
void add_rest(const parse::OptName& rest, std::vector<ScopeBinding>& out) {
  if (rest) out.push_back(ScopeBinding{std::string(*rest), std::nullopt, std::nullopt, false});
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

void type_spans(const T* type, std::vector<Span>& out) {
  if (type) type_reference_spans_in_type(*type, out);
}

// The bindings visible at the cursor: a statement's before those in its value, a
// match arm's pattern for its body only.
class ScopeWalk : public StmtExprWalk<ScopeWalk> {
 public:
  // The extent function and the output list are kept by reference and must outlive the walk.
  ScopeWalk(uint32_t offset, const ExprExtent& extent, std::vector<ScopeBinding>& out)
      : offset_(offset), extent_(extent), out_(out) {}

 private:
  friend class StmtExprWalk<ScopeWalk>;

  // The names are added before the value is pushed, which puts them ahead of those found in it.
  // The offset is not tested here: a statement that is reached adds its names wherever the cursor
  // stands.
  void enter_stmt(const S& stmt) {
    declared_bindings(stmt, out_);
    push(parse::stmt_value(stmt));
  }

  void enter_arm(const parse::MatchArm& arm) {
    // The body is pushed whether or not it holds the cursor, but the pattern's names count only
    // when it does. With the cursor in one arm's body, the names of the other arms stay out.
    if (arm.body && arm.head.pattern && holds(extent_(*arm.body), offset_))
      bindings_in_subpattern(*arm.head.pattern, out_);
    push(arm.body);
  }

  // Blocks, lambdas and matches that do not hold the cursor are dropped with everything under
  // them, which keeps their names out of the result. Other expressions open no scope and are
  // always passed through.
  void enter_expr(const E& expr) {
    if (auto* block = expr.as<E::Block>()) {
      if (!holds(extent_(expr), offset_)) return;
      // Pushed before the statements so that it is entered after them.
      push(block->result);
      push(block->stmts);
    } else if (auto* lambda = expr.as<E::Lambda>()) {
      if (!holds(extent_(expr), offset_)) return;
      // Parameters are added only once the cursor is known to be inside the lambda. They are not
      // marked as functions, even when annotated with a function type.
      for (const auto& param : lambda->params)
        if (param.pattern) bindings_in_pattern(*param.pattern, param.ty, false, out_);
      push(lambda->body);
    } else if (auto* match = expr.as<E::Match>()) {
      if (!holds(extent_(expr), offset_)) return;
      push(match->arms);
      push(match->subject);
    } else {
      // The children arrive in source order, which the stack would reverse; the mark limits the
      // reordering to those pushed from here on.
      std::size_t since = mark();
      parse::for_each_child(expr, [&](const E& child, parse::ChildRole role) {
        if (role == parse::ChildRole::Part) push(&child);
      });
      enter_in_pushed_order(since);
    }
  }

  uint32_t offset_;
  const ExprExtent& extent_;
  std::vector<ScopeBinding>& out_;
};

}  // namespace

// The type text comes from a written annotation only; nothing is inferred from the value. A
// binding counts as a function when its value is itself a lambda, so a val set to the name of a
// function does not.
void declared_bindings(const parse::Stmt& stmt, std::vector<ScopeBinding>& out) {
  if (auto* val = stmt.as<S::Val>()) {
    if (val->pattern) bindings_in_pattern(*val->pattern, val->ty, is_lambda(val->value), out);
  } else if (auto* var = stmt.as<S::Var>()) {
    ScopeBinding binding{std::string(var->name), std::nullopt, var->name_span, is_lambda(var->value)};
    if (var->ty) binding.type_text = render_type_expr(*var->ty);
    out.push_back(std::move(binding));
  }
}

void bindings_in_stmt(const parse::Stmt& stmt, uint32_t offset, const ExprExtent& extent,
                      std::vector<ScopeBinding>& out) {
  ScopeWalk(offset, extent, out).run(stmt);
}

void bindings_in_expr(const parse::Expr& expr, uint32_t offset, const ExprExtent& extent,
                      std::vector<ScopeBinding>& out) {
  ScopeWalk(offset, extent, out).run(expr);
}

// The annotation and the function mark apply to a plain name only. For "val { a, b }: T" the names
// a and b are recorded without a type, since T describes the whole record.
void bindings_in_pattern(const parse::Pattern& pattern, const parse::TypeExpr* annotation, bool is_function,
                         std::vector<ScopeBinding>& out) {
  if (auto* binding = pattern.as<P::Binding>()) {
    ScopeBinding b{std::string(binding->name), std::nullopt, binding->span, is_function};
    if (annotation) b.type_text = render_type_expr(*annotation);
    out.push_back(std::move(b));
  } else if (auto* record = pattern.as<P::Record>()) {
    for (const auto& field : record->fields)
      if (field.pattern) bindings_in_subpattern(*field.pattern, out);
    add_rest(record->rest, out);
  } else if (auto* array = pattern.as<P::Array>()) {
    for (const P* element : array->elements)
      if (element) bindings_in_subpattern(*element, out);
    add_rest(array->rest, out);
  }
}

void bindings_in_subpattern(const parse::Pattern& pattern, std::vector<ScopeBinding>& out) {
  bindings_in_pattern(pattern, nullptr, false, out);
}

namespace {

// Named type references under statements and expressions, in source order.
class TypeReferenceWalk : public StmtExprWalk<TypeReferenceWalk> {
 public:
  explicit TypeReferenceWalk(std::vector<Span>& out) : out_(out) {}

 private:
  friend class StmtExprWalk<TypeReferenceWalk>;

  // Pushes the expressions so that the first is entered next.
  void push_in_order(std::initializer_list<const E*> exprs) {
    for (auto it = std::rbegin(exprs); it != std::rend(exprs); ++it) push(*it);
  }
  void push_in_order(const E* first, const parse::List<E>& rest) {
    // The index is tested before it is lowered, so three elements give 2, 1, 0 and an empty list
    // never uses a wrapped index.
    for (uint32_t i = rest.size(); i-- > 0;) push(&rest[i]);
    push(first);
  }

  // A type annotation stands before the value in the source, so its spans are written at once
  // while the value waits on the stack.
  void enter_stmt(const S& stmt) {
    if (auto* val = stmt.as<S::Val>()) {
      type_spans(val->ty, out_), push(val->value);
    } else if (auto* var = stmt.as<S::Var>()) {
      type_spans(var->ty, out_), push(var->value);
    } else if (auto* decl = stmt.as<S::TypeDecl>()) {
      type_spans(decl->ty, out_);
    } else if (auto* expr = stmt.as<S::ExprStmt>()) {
      push(expr->expr);
    }
  }

  // Expression kinds without a branch here are not descended into. A lambda's parameter types are
  // recorded before its return type and its body, as they are written.
  void enter_expr(const E& expr) {
    if (auto* block = expr.as<E::Block>()) {
      push(block->result);
      push(block->stmts);
    } else if (auto* lambda = expr.as<E::Lambda>()) {
      for (const auto& param : lambda->params) type_spans(param.ty, out_);
      type_spans(lambda->return_type, out_);
      push(lambda->body);
    } else if (auto* assign = expr.as<E::Assign>()) {
      push(assign->value);
    } else if (auto* f = expr.as<E::If>()) {
      push_in_order({f->condition, f->then_branch, f->else_branch});
    } else if (auto* b = expr.as<E::Binary>()) {
      push_in_order({b->left, b->right});
    } else if (auto* u = expr.as<E::Unary>()) {
      push(u->operand);
    } else if (auto* call = expr.as<E::Call>()) {
      push_in_order(call->callee, call->args);
    } else if (auto* m = expr.as<E::Member>()) {
      push_in_order(m->object, m->args ? *m->args : parse::List<E>{});
    } else if (auto* match = expr.as<E::Match>()) {
      // The arms go in from last to first and the subject on top, so the subject is entered first
      // and then the arms in order.
      for (uint32_t i = match->arms.size(); i-- > 0;) push(match->arms[i].body);
      push(match->subject);
    }
  }

  std::vector<Span>& out_;
};

}  // namespace

void type_reference_spans(const parse::List<parse::Stmt>& stmts, std::vector<Span>& out) {
  TypeReferenceWalk(out).run(stmts);
}

void type_reference_spans_in_expr(const parse::Expr& expr, std::vector<Span>& out) { TypeReferenceWalk(out).run(expr); }

// A generic adds its own span before those of its arguments. Literal types add nothing, and a
// record adds only what its field types refer to.
void type_reference_spans_in_type(const parse::TypeExpr& type, std::vector<Span>& out) {
  auto each = [&](const parse::List<T*>& list) {
    for (const T* t : list) type_spans(t, out);
  };
  if (auto* named = type.as<T::Named>()) {
    out.push_back(named->span);
  } else if (auto* generic = type.as<T::Generic>()) {
    out.push_back(generic->span);
    each(generic->args);
  } else if (auto* array = type.as<T::Array>()) {
    type_spans(array->element, out);
  } else if (auto* keyof = type.as<T::KeyOf>()) {
    type_spans(keyof->operand, out);
  } else if (auto* tuple = type.as<T::Tuple>()) {
    each(tuple->elements);
  } else if (auto* u = type.as<T::Union>()) {
    each(u->members);
  } else if (auto* x = type.as<T::Intersection>()) {
    each(x->members);
  } else if (auto* fn = type.as<T::Function>()) {
    each(fn->params);
    type_spans(fn->result, out);
  } else if (auto* record = type.as<T::Record>()) {
    for (const auto& field : record->fields) type_spans(field.ty, out);
  } else if (auto* sig = type.as<T::IndexSignature>()) {
    type_spans(sig->key, out), type_spans(sig->value, out);
  } else if (auto* access = type.as<T::IndexedAccess>()) {
    type_spans(access->object, out), type_spans(access->index, out);
  }
}

namespace {

// The written parentheses that the tree no longer holds, where the bare text would
// read as another type: around a union, intersection, function or keyof before a
// postfix "[]" and after "keyof", around a function as a member, and around a
// union inside an intersection.
std::string operand_text(const T* t, bool wrap_union, bool wrap_intersection, bool wrap_keyof) {
  if (!t) return std::string();
  std::string text = render_type_expr(*t);
  // A function is wrapped in every operand place, because its result would otherwise take in what
  // follows: "(A) => B[]" returns an array, "((A) => B)[]" is an array of functions.
  bool wrap = t->is<T::Function>() || (wrap_union && t->is<T::Union>()) ||
              (wrap_intersection && t->is<T::Intersection>()) || (wrap_keyof && t->is<T::KeyOf>());
  return wrap ? "(" + text + ")" : text;
}

std::string postfix_operand_text(const T* t) { return operand_text(t, true, true, true); }

// An intersection binds tighter than a union, so "A & B | C" needs no parentheses while "(A | B) &
// C" does.
std::string members_text(const parse::List<parse::TypeExpr*>& members, bool in_union) {
  std::vector<std::string> parts;
  for (const T* t : members) parts.push_back(operand_text(t, !in_union, false, false));
  return join(parts, in_union ? " | " : " & ");
}

}  // namespace

// Kinds without a branch of their own, records among them, are shortened to braces around an
// ellipsis.
std::string render_type_expr(const parse::TypeExpr& type) {
  auto text = [](const T* t) { return t ? render_type_expr(*t) : std::string(); };
  if (auto* named = type.as<T::Named>()) return std::string(named->name);
  if (auto* generic = type.as<T::Generic>())
    return std::string(generic->name) + "<" + join(render_type_exprs(generic->args), ", ") + ">";
  if (auto* array = type.as<T::Array>()) return postfix_operand_text(array->element) + "[]";
  if (auto* u = type.as<T::Union>()) return members_text(u->members, true);
  if (auto* x = type.as<T::Intersection>()) return members_text(x->members, false);
  if (auto* fn = type.as<T::Function>())
    return "(" + join(render_type_exprs(fn->params), ", ") + ") => " + text(fn->result);
  if (auto* s = type.as<T::StringLiteral>()) return "\"" + std::string(s->text) + "\"";
  if (auto* n = type.as<T::IntLiteral>()) return std::to_string(n->value);
  // A nested keyof needs no parentheses here, unlike before a postfix: "keyof keyof T", but
  // "(keyof T)[]".
  if (auto* keyof = type.as<T::KeyOf>()) return "keyof " + operand_text(keyof->operand, true, true, false);
  if (auto* access = type.as<T::IndexedAccess>())
    return postfix_operand_text(access->object) + "[" + text(access->index) + "]";
  return "{ \u2026 }";
}

// A null entry becomes an empty string rather than being left out, so positions match those of the
// input list.
std::vector<std::string> render_type_exprs(const parse::List<parse::TypeExpr*>& types) {
  std::vector<std::string> out;
  out.reserve(types.size());
  for (const T* t : types) out.push_back(t ? render_type_expr(*t) : std::string());
  return out;
}

}  // namespace kiv::lsp
