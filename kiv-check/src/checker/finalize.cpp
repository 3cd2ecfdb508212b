/*
 * Replaces type variables by their bound types, in single types and throughout typed trees.
 * finalize_type builds a new type, while the expression, statement and pattern walkers change
 * their nodes in place and call one another for nested parts. The bindings are only read, and a
 * variable without one stays as it is, so a walk is complete only if inference has already filled
 * the map.
 */
#include <unordered_set>

#include "check.hpp"
#include "unions.hpp"

namespace kiv::check {

namespace {

// `chain` holds the variables being followed, so a cyclic binding ends.
Type finalize_in(const Type& t, const TypeVarBindings& b, std::unordered_set<uint32_t>& chain, unsigned depth) {
  // Past the limit the type is returned with its remaining variables in place; no error is raised.
  // Following a variable to its binding counts as a level as well.
  if (depth > kMaxCheckDepth) return t;
  auto sub = [&](const Type& x) { return finalize_in(x, b, chain, depth + 1); };
  auto subs = [&](const TypeList& xs) {
    TypeList out;
    for (const Type& x : xs) out.push_back(sub(x));
    return out;
  };
  switch (t.kind()) {
    case TypeKind::TypeVar: {
      auto it = b.find(t.var_id());
      // An unbound variable stands for itself, and so does one already being followed. With a
      // bound to Array of a, the result is Array of a: the inner a is found in the chain and left
      // alone.
      if (it == b.end() || chain.count(t.var_id())) return t;
      chain.insert(t.var_id());
      Type out = sub(it->second);
      // The variable is on the chain only while its own binding is expanded. If it stayed there,
      // the second slot of a tuple (a, a) would be taken for a cycle and keep its variable.
      chain.erase(t.var_id());
      return out;
    }
    case TypeKind::Array: return Type::array(sub(t.inner()));
    case TypeKind::Iterator: return Type::iterator(sub(t.inner()));
    case TypeKind::Shared: return Type::shared(sub(t.inner()));
    case TypeKind::Stream: return Type::stream(sub(t.inner()));
    case TypeKind::Promise: return Type::promise(sub(t.inner()));
    case TypeKind::Tuple: return Type::tuple(subs(t.items()));
    // Only the field types change; name, declared and sealed are passed on so the rebuilt record
    // keeps its identity.
    case TypeKind::Record: {
      RecordFields fields;
      for (const auto& [k, v] : t.fields()) fields.insert_or_assign(k, sub(v));
      return Type::record(std::move(fields), t.name(), t.declared(), t.sealed());
    }
    case TypeKind::Function: return Type::function(subs(t.items()), sub(t.ret()), t.type_params(), t.required());
    // Replacement can make members coincide, as in T | Int32 with T bound to Int32, so the list
    // goes through make_union again.
    case TypeKind::Union: return make_union(subs(t.items()));
    default: return t;
  }
}

// The new type is complete before the assignment, so t can be both source and target.
void fin(Type& t, const TypeVarBindings& b) { t = finalize_type(t, b); }

// Walks a pattern in place. Besides types, patterns can contain literal expressions and nested
// patterns, which need the same treatment. Kinds that match no branch are left untouched.
void finalize_pattern(TypedPattern& p, const TypeVarBindings& b) {
  std::visit(
      [&](auto& n) {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, TypedPattern::TypeTest> || std::is_same_v<N, TypedPattern::Binding>)
          fin(n.ty, b);
        else if constexpr (std::is_same_v<N, TypedPattern::RecordTypeTest>) {
          fin(n.ty, b);
          for (auto& [k, t] : n.named_types) fin(t, b);
        } else if constexpr (std::is_same_v<N, TypedPattern::Literal>) finalize_expr_types(*n.value, b);
        else if constexpr (std::is_same_v<N, TypedPattern::Record>) {
          for (auto& f : n.fields) {
            fin(f.ty, b);
            // A field's value and its nested pattern are both optional and are handled
            // independently.
            if (f.value) finalize_expr_types(**f.value, b);
            if (f.nested) finalize_pattern(**f.nested, b);
          }
        } else if constexpr (std::is_same_v<N, TypedPattern::Array>) {
          for (auto& e : n.elements) finalize_pattern(e, b);
        }
      },
      p.node);
}

}  // namespace

// With no bindings nothing can change, so the type is returned without being rebuilt. Each call
// starts its own chain, so cycle detection in one type does not affect another.
Type finalize_type(const Type& t, const TypeVarBindings& bindings) {
  if (bindings.empty()) return t;
  std::unordered_set<uint32_t> chain;
  return finalize_in(t, bindings, chain, 0);
}

// Finalizes a typed expression and everything below it in place. A node kind that has no branch
// here still compiles, but its children keep their variables, so a new kind with child expressions
// needs its own branch.
void finalize_expr_types(TypedExpr& e, const TypeVarBindings& b) {
  auto ex = [&](TypedExpr& x) { finalize_expr_types(x, b); };
  std::visit(
      [&](auto& n) {
        using N = std::decay_t<decltype(n)>;
        using T = TypedExpr;
        // Handles the node's own type for every kind that has a `ty` member, which is why the
        // branches below deal only with children and with types stored under other names.
        if constexpr (requires { n.ty; }) fin(n.ty, b);
        if constexpr (std::is_same_v<N, T::Assign>) ex(*n.value);
        else if constexpr (std::is_same_v<N, T::Binary>) {
          ex(*n.left);
          ex(*n.right);
        } else if constexpr (std::is_same_v<N, T::Unary>) ex(*n.operand);
        else if constexpr (std::is_same_v<N, T::Convert>) {
          // The source type of a conversion is not called `ty`, so the general step above misses
          // it.
          fin(n.from, b);
          ex(*n.inner);
        } else if constexpr (std::is_same_v<N, T::Call>) {
          ex(*n.callee);
          for (auto& a : n.args) ex(a);
        } else if constexpr (std::is_same_v<N, T::If>) {
          ex(*n.cond);
          ex(*n.then_branch);
          ex(*n.else_branch);
        } else if constexpr (std::is_same_v<N, T::FromJson>) {
          fin(n.target, b);
          for (auto& [k, t] : n.fields) fin(t, b);
          ex(*n.arg);
        } else if constexpr (std::is_same_v<N, T::Match>) {
          ex(*n.subject);
          for (auto& arm : n.arms) {
            // Pattern and guard are optional for an arm; the body is not.
            if (arm.pattern) finalize_pattern(*arm.pattern, b);
            if (arm.guard) ex(**arm.guard);
            ex(*arm.body);
          }
        } else if constexpr (std::is_same_v<N, T::Block>) {
          for (auto& s : n.stmts) finalize_stmt_types(s, b);
          ex(*n.result);
        } else if constexpr (std::is_same_v<N, T::Lambda>) {
          // Result, parameters and captures each store their own copy of a type, so finalizing the
          // body does not reach them.
          fin(n.ret, b);
          for (auto& p : n.params) {
            fin(p.ty, b);
            if (p.default_value) ex(**p.default_value);
          }
          for (auto& cap : n.captures) fin(cap.ty, b);
          ex(*n.body);
        } else if constexpr (std::is_same_v<N, T::Object>) {
          for (auto& [k, v] : n.fields) ex(v);
          for (auto& s : n.spreads) ex(s);
          // Keys of entries are expressions and can contain types, unlike the keys of the fields
          // above.
          for (auto& [k, v] : n.entries) {
            ex(k);
            ex(v);
          }
        } else if constexpr (std::is_same_v<N, T::Array>) {
          for (auto& el : n.elements) ex(el);
          for (auto& [pos, s] : n.spreads) ex(s);
        } else if constexpr (std::is_same_v<N, T::Index>) {
          ex(*n.object);
          ex(*n.index);
        } else if constexpr (std::is_same_v<N, T::IndexAssign>) {
          ex(*n.object);
          ex(*n.index);
          ex(*n.value);
        } else if constexpr (std::is_same_v<N, T::InterpString>) {
          // Plain text parts hold no types and are skipped.
          for (auto& part : n.parts)
            if (auto* inner = std::get_if<Box<TypedExpr>>(&part.part)) ex(**inner);
        } else if constexpr (std::is_same_v<N, T::Is> || std::is_same_v<N, T::Has>) {
          finalize_pattern(*n.pattern, b);
          ex(*n.operand);
        }
      },
      e.node);
}

// Statement counterpart of finalize_expr_types; the two recurse into each other through blocks.
void finalize_stmt_types(TypedStmt& s, const TypeVarBindings& b) {
  std::visit(
      [&](auto& n) {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, TypedStmt::Val> || std::is_same_v<N, TypedStmt::Var>) {
          fin(n.ty, b);
          finalize_expr_types(n.value, b);
        } else if constexpr (std::is_same_v<N, TypedStmt::Import>) {
          for (auto& name : n.names) fin(name.ty, b);
        } else if constexpr (std::is_same_v<N, TypedStmt::ForeignImport>) {
          for (auto& fb : n.bindings) fin(fb.ty, b);
        } else if constexpr (std::is_same_v<N, TypedStmt::ObjectDestructure>) {
          for (auto& f : n.fields) fin(f.ty, b);
          fin(n.value_ty, b);
          finalize_expr_types(n.value, b);
        } else if constexpr (std::is_same_v<N, TypedStmt::ArrayDestructure>) {
          for (auto& el : n.elements) fin(el.ty, b);
          fin(n.element_ty, b);
          // The rest type exists only when the pattern has a rest element.
          if (n.rest_ty) fin(*n.rest_ty, b);
          finalize_expr_types(n.value, b);
        } else {
          // The remaining kinds must have an `expr` member; a new statement kind without one fails
          // to compile here.
          finalize_expr_types(n.expr, b);
        }
      },
      s.node);
}

}  // namespace kiv::check
