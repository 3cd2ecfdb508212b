/*
 * Searches typed trees and types for whatever bars an async thunk from running on another thread.
 * Both thunk searches go through one walker that finds the lambdas, then hand each lambda to their
 * own test: one looks for mutable bindings by id, the other looks at parameter types. The id
 * search is a set of mutually recursive functions over expressions, statements and patterns that
 * share one read-only table and stop at the first hit. Two type predicates, one for captured
 * values and one for returned values, work on types alone.
 */
#include "capture.hpp"
#include "overloaded.hpp"

namespace kiv::check {

namespace {

using Found = std::optional<std::string>;
using IdNames = std::unordered_map<uint64_t, std::string>;

Found find_ident(const TypedExpr& e, const IdNames& ids);

// Matching is by binding id, so a local that merely shares a name with a mutable binding is no
// hit. The name comes from the table and serves only the caller's message.
Found name_of(uint64_t id, const IdNames& ids) {
  auto it = ids.find(id);
  return it == ids.end() ? Found{} : Found{it->second};
}
// Declared ahead because expressions, statements and patterns contain one another, so the three
// searches call each other.
Found find_in_stmt(const TypedStmt& s, const IdNames& ids);
Found find_in_pattern(const TypedPattern& p, const IdNames& ids);

template <class Range>
Found first_of(const Range& exprs, const IdNames& ids) {
  // The first hit ends the loop, so later items are not visited.
  for (const TypedExpr& e : exprs)
    if (Found f = find_ident(e, ids)) return f;
  return std::nullopt;
}

// Only the expressions inside a pattern are searched. Names that a pattern introduces are new
// bindings, not uses of an outer one, and are passed over.
Found find_in_pattern(const TypedPattern& p, const IdNames& ids) {
  if (const auto* lit = p.as<TypedPattern::Literal>()) return find_ident(*lit->value, ids);
  if (const auto* rec = p.as<TypedPattern::Record>()) {
    // A field's value is optional; a field without one holds no expression to search.
    for (const TypedRecordPatternField& f : rec->fields)
      if (f.value)
        if (Found found = find_ident(**f.value, ids)) return found;
  }
  if (const auto* arr = p.as<TypedPattern::Array>()) {
    // Elements are patterns themselves, so nested array patterns are followed to any depth.
    for (const TypedPattern& el : arr->elements)
      if (Found found = find_in_pattern(el, ids)) return found;
  }
  return std::nullopt;
}

Found find_in_stmt(const TypedStmt& s, const IdNames& ids) {
  // Each listed statement is searched through the one expression it holds; the generic last case
  // answers nothing for the other kinds. A new statement kind that holds an expression needs its
  // own case here, since the fallback would accept it silently.
  return std::visit(Overloaded{
                        [&](const TypedStmt::Val& v) { return find_ident(v.value, ids); },
                        [&](const TypedStmt::Var& v) { return find_ident(v.value, ids); },
                        [&](const TypedStmt::ObjectDestructure& v) { return find_ident(v.value, ids); },
                        [&](const TypedStmt::ArrayDestructure& v) { return find_ident(v.value, ids); },
                        [&](const TypedStmt::Expr& v) { return find_ident(v.expr, ids); },
                        [](const auto&) { return Found{}; },
                    },
                    s.node);
}

// Depth first, children in order; the typed tree keeps ids, the caller's table the names.
Found find_ident(const TypedExpr& e, const IdNames& ids) {
  using T = TypedExpr;
  auto one = [&](const Box<TypedExpr>& b) { return find_ident(*b, ids); };
  // The generic last case treats an unlisted node as a leaf. A new node kind with children must be
  // added here, or its subtree goes unsearched without a compile error.
  return std::visit(Overloaded{
                        [&](const T::Ident& x) { return name_of(x.binding_id, ids); },
                        [&](const T::Assign& x) {
                          // Writing to a binding counts as using it. The target is tested before
                          // the value, so for `x = y` with both in the table the answer is `x`.
                          if (Found f = name_of(x.binding_id, ids)) return f;
                          return one(x.value);
                        },
                        [&](const T::Binary& x) {
                          if (Found f = one(x.left)) return f;
                          return one(x.right);
                        },
                        [&](const T::Unary& x) { return one(x.operand); },
                        [&](const T::Convert& x) { return one(x.inner); },
                        [&](const T::Call& x) {
                          if (Found f = one(x.callee)) return f;
                          return first_of(x.args, ids);
                        },
                        [&](const T::If& x) {
                          if (Found f = one(x.cond)) return f;
                          if (Found f = one(x.then_branch)) return f;
                          return one(x.else_branch);
                        },
                        [&](const T::FromJson& x) { return one(x.arg); },
                        [&](const T::Match& x) {
                          if (Found f = one(x.subject)) return f;
                          for (const TypedMatchArm& arm : x.arms) {
                            // Pattern and guard may both be absent. An arm is searched in the
                            // order pattern, guard, body.
                            if (arm.pattern)
                              if (Found f = find_in_pattern(*arm.pattern, ids)) return f;
                            if (arm.guard)
                              if (Found f = one(*arm.guard)) return f;
                            if (Found f = one(arm.body)) return f;
                          }
                          return Found{};
                        },
                        [&](const T::Block& x) {
                          for (const TypedStmt& s : x.stmts)
                            if (Found f = find_in_stmt(s, ids)) return f;
                          // The result is held apart from the statements, so it needs its own
                          // search after them.
                          return one(x.result);
                        },
                        [&](const T::Lambda& x) {
                          // Default values are expressions of their own outside the body, so a
                          // nested lambda is searched in both places.
                          for (const TypedParam& p : x.params)
                            if (p.default_value)
                              if (Found f = one(*p.default_value)) return f;
                          return one(x.body);
                        },
                        [&](const T::Object& x) {
                          // Fields, spreads and entries are stored in separate lists and searched
                          // in that order. This can affect which name is reported, but not whether
                          // one is found.
                          for (const auto& [key, value] : x.fields)
                            if (Found f = find_ident(value, ids)) return f;
                          if (Found f = first_of(x.spreads, ids)) return f;
                          for (const auto& [key, value] : x.entries) {
                            if (Found f = find_ident(key, ids)) return f;
                            if (Found f = find_ident(value, ids)) return f;
                          }
                          return Found{};
                        },
                        [&](const T::Array& x) {
                          // Plain elements come before spreads whatever their positions. If an
                          // element uses `b` and an earlier spread uses `a`, both in the table,
                          // `b` is returned.
                          if (Found f = first_of(x.elements, ids)) return f;
                          for (const auto& [pos, spread] : x.spreads)
                            if (Found f = find_ident(spread, ids)) return f;
                          return Found{};
                        },
                        [&](const T::Index& x) {
                          if (Found f = one(x.object)) return f;
                          return one(x.index);
                        },
                        [&](const T::IndexAssign& x) {
                          if (Found f = one(x.object)) return f;
                          if (Found f = one(x.index)) return f;
                          return one(x.value);
                        },
                        [&](const T::InterpString& x) {
                          // Parts that hold no expression are skipped.
                          for (const TypedStringPart& part : x.parts)
                            if (const auto* b = std::get_if<Box<TypedExpr>>(&part.part))
                              if (Found f = one(*b)) return f;
                          return Found{};
                        },
                        [&](const T::Is& x) {
                          if (Found f = one(x.operand)) return f;
                          return find_in_pattern(*x.pattern, ids);
                        },
                        [&](const T::Has& x) {
                          if (Found f = one(x.operand)) return f;
                          return find_in_pattern(*x.pattern, ids);
                        },
                        [](const auto&) { return Found{}; },
                    },
                    e.node);
}

// A lambda is examined itself; a parenthesised list is searched item by item.
template <class F>
auto search_thunk(const TypedExpr& thunk, F on_lambda)
    -> decltype(on_lambda(std::declval<const TypedExpr::Lambda&>())) {
  // The callback's return type is also this function's, and must be an optional: it is tested for
  // a hit and built from nullopt.
  if (const auto* l = thunk.as<TypedExpr::Lambda>()) return on_lambda(*l);
  if (const auto* a = thunk.as<TypedExpr::Array>()) {
    // The call is recursive, so lists within lists are searched too, and the first lambda with a
    // hit decides the answer.
    for (const TypedExpr& item : a->elements)
      if (auto found = search_thunk(item, on_lambda)) return found;
  }
  return std::nullopt;
}

// Removes every array layer, so an array of arrays of iterators is judged as an iterator.
Type strip_arrays(Type t) {
  while (t.is(TypeKind::Array)) t = t.inner();
  return t;
}

}  // namespace

std::optional<std::string> find_mutable_capture(const TypedExpr& thunk,
                                                const std::unordered_map<uint64_t, std::string>& ids,
                                                const MutableParamFlags& flagged_params) {
  // Flagged parameters are tested before the body, so a flagged one wins over a mutable binding
  // used inside. The parameter's own name is returned, not one from the table.
  return search_thunk(thunk, [&](const TypedExpr::Lambda& l) -> std::optional<std::string> {
    for (const TypedParam& p : l.params)
      if (flagged_params.count(p.binding_id)) return p.name;
    return find_ident(*l.body, ids);
  });
}

std::optional<std::pair<std::string, Type>> find_non_transferable_capture(const TypedExpr& thunk) {
  return search_thunk(thunk, [](const TypedExpr::Lambda& l) -> std::optional<std::pair<std::string, Type>> {
    // Only parameter types are examined here; the body is not walked. The type is returned as
    // declared, with its array layers intact, for the first parameter that fails.
    for (const TypedParam& p : l.params)
      if (is_capture_non_transferable(p.ty)) return std::make_pair(p.name, p.ty);
    return std::nullopt;
  });
}

bool is_capture_non_transferable(const Type& type) {
  Type t = strip_arrays(type);
  if (t.is(TypeKind::Iterator)) return true;
  if (t.is(TypeKind::Opaque) && t.text() == "TarEntry") return true;
  // One failing member condemns the whole union. Members go through the full test again, so a
  // union with an array of iterators fails as well.
  if (t.is(TypeKind::Union))
    for (const Type& m : t.items())
      if (is_capture_non_transferable(m)) return true;
  return false;
}

bool is_return_non_transferable(const Type& type) {
  Type t = strip_arrays(type);
  // Stricter than the capture test: functions, streams and `Never` are refused as results although
  // that test lets them pass. Unions recurse into this function, not the capture one, so the
  // stricter list holds for their members too.
  switch (t.kind()) {
    case TypeKind::Function:
    case TypeKind::Iterator:
    case TypeKind::Stream:
    case TypeKind::Never: return true;
    case TypeKind::Opaque: return t.text() == "TarEntry";
    case TypeKind::Union:
      for (const Type& m : t.items())
        if (is_return_non_transferable(m)) return true;
      return false;
    default: return false;
  }
}

}  // namespace kiv::check
