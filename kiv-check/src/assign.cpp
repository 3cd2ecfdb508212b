/*
 * Decides whether a value of one type may be used where another is expected. is_assignable is a
 * chain of early returns in which later tests rely on earlier ones having dealt with certain
 * kinds, so their order is part of the rules. It hands compound types to the helpers, which call
 * back into it for their parts. One depth counter, passed by reference, counts the alias
 * expansions currently open, and past the limit the answer is yes, which ends recursive aliases.
 */
#include "assign.hpp"

#include "env.hpp"
#include "unions.hpp"

namespace kiv::check {

// Both types must be numeric. Floats and integers of equal signedness need a target at least as
// wide, so Int16 fits Int32 but Float64 does not fit Float32. An integer goes to either float
// regardless of width. Unsigned to signed needs a strictly wider target: UInt8 fits Int16, but
// UInt32 does not fit Int32. Signed never goes to unsigned.
bool numeric_widens(const Type& source, const Type& target) {
  unsigned sw = numeric_width(source.kind());
  unsigned tw = numeric_width(target.kind());
  if (source.is_float()) return target.is_float() && tw >= sw;
  if (target.is_float()) return true;
  if (source.is_signed_integer() == target.is_signed_integer()) return tw >= sw;
  if (source.is_unsigned_integer()) return tw > sw;
  return false;
}

namespace {

// AnyVal needs its own exclusion because its id, 0xFFFFFFFF, also lies above the threshold. Id
// 9000 is rejected, while 9001 and 10000 are accepted.
bool generic_param_var(const Type& t) {
  return t.is(TypeKind::TypeVar) && t.var_id() >= kFirstGenericParamId && !t.is_any_val();
}

// The declared body of a non-generic alias, or nothing.
const Type* alias_body(const Type& alias, const Env* env) {
  // A null env, an undeclared name and a generic declaration all give null, which is_assignable
  // takes as a yes. The pointer returned belongs to env.
  if (!env) return nullptr;
  const TypeDeclEntry* decl = env->lookup_type_decl(alias.text());
  if (!decl || !decl->type_params.empty()) return nullptr;
  return &decl->ty;
}

bool inner_assignable(const Type& s, const Type& t, const Env* env, bool stdlib, unsigned& depth) {
  // Descending into an inner type repeats the depth test without a new expansion.
  if (depth > kMaxExpansionDepth) return true;
  return is_assignable(s, t, env, stdlib, depth);
}

// A function without parameters passes on its result alone.
bool all_type_vars(const Type& f) {
  for (const Type& p : f.items())
    if (!p.is(TypeKind::TypeVar)) return false;
  return f.ret().is(TypeKind::TypeVar);
}

bool function_assignable(const Type& s, const Type& t, const Env* env, bool stdlib, unsigned& depth) {
  // Such a function on either side matches any other, and the parameter counts are not even
  // compared.
  if (all_type_vars(t) || all_type_vars(s)) return true;
  const TypeList& sp = s.items();
  const TypeList& tp = t.items();
  if (sp.size() > tp.size()) return false;
  // A source may take fewer parameters than the target passes, provided the ones it ignores are
  // Int32. A source (String) can stand for a target (String, Int32), but not for (String, String).
  for (std::size_t i = sp.size(); i < tp.size(); ++i)
    if (!tp[i].is(TypeKind::Int32)) return false;
  // Parameters are compared in reverse, target to source, and the result forwards. A source
  // (Int64) -> Int8 fits a target (Int32) -> Int16, since Int32 widens to Int64 and Int8 to Int16.
  for (std::size_t i = 0; i < sp.size(); ++i)
    if (!is_assignable(tp[i], sp[i], env, stdlib, depth)) return false;
  return is_assignable(s.ret(), t.ret(), env, stdlib, depth);
}

bool record_assignable(const Type& s, const Type& t, const Env* env, bool stdlib, unsigned& depth) {
  // Only the target's fields are visited, so extra source fields do no harm. A missing one counts
  // as Null: {a: String} fits {a: String, b: Int32 | Null} but not {a: String, b: Int32}.
  for (const auto& [name, field] : t.fields()) {
    const Type* own = s.fields().find(name);
    if (!is_assignable(own ? *own : Type::null(), field, env, stdlib, depth)) return false;
  }
  return true;
}

// True for a union with no members, where some_member would be false.
bool every_member(const Type& s, const Type& t, const Env* env, bool stdlib, unsigned& depth) {
  for (const Type& m : s.items())
    if (!is_assignable(m, t, env, stdlib, depth)) return false;
  return true;
}

bool some_member(const Type& s, const Type& t, const Env* env, bool stdlib, unsigned& depth) {
  for (const Type& m : t.items())
    if (is_assignable(s, m, env, stdlib, depth)) return true;
  return false;
}

bool map_target(const Type& s, const Type& t, const Env* env, bool stdlib, unsigned& depth) {
  switch (s.kind()) {
    case TypeKind::Map:
      // A Map from String to AnyVal takes a source map with any key type; only the values are
      // checked. For other targets the keys must be equal, with no widening, so Int32 keys do not
      // fit Int64 keys.
      if (t.key().is(TypeKind::String) && t.value().is_any_val())
        return inner_assignable(s.value(), t.value(), env, stdlib, depth);
      if (!s.key().eq(t.key())) return false;
      return inner_assignable(s.value(), t.value(), env, stdlib, depth);
    case TypeKind::Record: return generic_param_var(t.key()) && generic_param_var(t.value());
    case TypeKind::Union: return every_member(s, t, env, stdlib, depth);
    case TypeKind::TypeVar: return !s.is_any_val() || (generic_param_var(t.key()) && generic_param_var(t.value()));
    default: return false;
  }
}

// Steps 10, 13 and 15: targets that accept only their own kind, a union, or a non-AnyVal variable.
bool wrapper_target(const Type& s, const Type& t, const Env* env, bool stdlib, unsigned& depth) {
  if (s.is(TypeKind::Union)) return union_assignable(s, t, env, stdlib, depth);
  if (s.is(TypeKind::TypeVar)) return !s.is_any_val();
  if (s.kind() != t.kind()) return false;
  // An Opaque is identified by its name and has no inner type, so it must return before the inner
  // comparison.
  if (t.is(TypeKind::Opaque)) return s.text() == t.text();
  return inner_assignable(s.inner(), t.inner(), env, stdlib, depth);
}

}  // namespace

// The source is split first, so between two unions each source member needs a place in the target,
// in whatever order the members stand. Without a union on either side the answer is no.
bool union_assignable(const Type& s, const Type& t, const Env* env, bool stdlib, unsigned& depth) {
  if (s.is(TypeKind::Union)) return every_member(s, t, env, stdlib, depth);
  if (t.is(TypeKind::Union)) return some_member(s, t, env, stdlib, depth);
  return false;
}

bool is_assignable(const Type& s, const Type& t, const Env* env, bool stdlib, unsigned& depth) {
  if (depth > kMaxExpansionDepth) return true;
  // Also settles two aliases of the same name without expanding them.
  if (s.eq(t)) return true;
  if (s.is(TypeKind::Alias)) {
    const Type* body = alias_body(s, env);
    if (!body) return true;
    // Holds its own handle to the body, so the recursion does not depend on the pointer into env
    // staying valid.
    Type copy = *body;
    ++depth;
    bool result = is_assignable(copy, t, env, stdlib, depth);
    // Undoes this level's increment, so sibling parts each start from the same depth. With A = B
    // and B = Int32, checking A against Int64 goes from 0 to 2 and back to 0.
    --depth;
    return result;
  }
  if (t.is(TypeKind::Alias)) {
    const Type* body = alias_body(t, env);
    if (!body) return true;
    Type copy = *body;
    ++depth;
    bool result = is_assignable(s, copy, env, stdlib, depth);
    --depth;
    return result;
  }
  if (s.is(TypeKind::Never)) return true;
  // Both Shared tests must precede the type-variable rule, whose default case would otherwise let
  // a Shared source through.
  if (t.is(TypeKind::Shared))
    return s.is(TypeKind::Shared) && inner_assignable(s.inner(), t.inner(), env, stdlib, depth);
  if (t.is(TypeKind::Never)) return false;
  if (s.is(TypeKind::Shared)) return false;
  if (t.is(TypeKind::TypeVar)) {
    switch (s.kind()) {
      case TypeKind::Function:
      case TypeKind::Stream:
      case TypeKind::Promise:
      case TypeKind::Opaque: return !t.is_any_val();
      default: return true;
    }
  }
  if (t.is(TypeKind::Stream)) return wrapper_target(s, t, env, stdlib, depth);
  // Comes before the rejections of Stream, Promise, Opaque and String sources below, so that such
  // a source can still match a member: Stream<Int32> fits Stream<Int32> | Null.
  if (t.is(TypeKind::Union)) {
    if (s.is(TypeKind::Union)) return every_member(s, t, env, stdlib, depth);
    if (s.is(TypeKind::TypeVar)) return true;
    return some_member(s, t, env, stdlib, depth);
  }
  if (s.is(TypeKind::Stream)) return false;
  if (t.is(TypeKind::Promise)) return wrapper_target(s, t, env, stdlib, depth);
  if (s.is(TypeKind::Promise)) return false;
  if (t.is(TypeKind::Opaque)) return wrapper_target(s, t, env, stdlib, depth);
  if (s.is(TypeKind::Opaque)) return false;
  if (t.is(TypeKind::Map)) return map_target(s, t, env, stdlib, depth);
  // An equal String and the targets that can take one have returned by now.
  if (s.is(TypeKind::String)) return false;
  if (s.is(TypeKind::StringLiteral))
    return t.is(TypeKind::String) || (t.is(TypeKind::StringLiteral) && t.text() == s.text());
  // An integer literal goes to every integer kind, the kind alone deciding, but to no float.
  if (s.is(TypeKind::IntLiteral))
    return t.is_integer() || (t.is(TypeKind::IntLiteral) && t.int_value() == s.int_value());
  if (s.is(TypeKind::TypeVar)) {
    // Outside the standard library an AnyVal source is refused when has_required_field reports
    // true for the target. This is the one place here where stdlib changes the answer.
    if (stdlib || !s.is_any_val()) return true;
    return !has_required_field(t, env, depth);
  }
  if (t.is(TypeKind::IntLiteral)) return s.is(TypeKind::Union) && every_member(s, t, env, stdlib, depth);
  if (s.is_numeric() && t.is_numeric()) return numeric_widens(s, t);
  // The target is a single type here, so all members must fit it: Int8 | Int16 fits Int32.
  if (s.is(TypeKind::Union)) return every_member(s, t, env, stdlib, depth);
  switch (t.kind()) {
    case TypeKind::Iterator:
      return s.is(TypeKind::Iterator) && inner_assignable(s.inner(), t.inner(), env, stdlib, depth);
    case TypeKind::Function: return s.is(TypeKind::Function) && function_assignable(s, t, env, stdlib, depth);
    case TypeKind::Tuple: {
      if (!s.is(TypeKind::Tuple) || s.items().size() != t.items().size()) return false;
      for (std::size_t i = 0; i < s.items().size(); ++i)
        if (!is_assignable(s.items()[i], t.items()[i], env, stdlib, depth)) return false;
      return true;
    }
    case TypeKind::Record: return s.is(TypeKind::Record) && record_assignable(s, t, env, stdlib, depth);
    case TypeKind::Array:
      if (s.is(TypeKind::Array)) return inner_assignable(s.inner(), t.inner(), env, stdlib, depth);
      // A tuple fits an array when each element fits the array's element type, so an empty tuple
      // fits any array.
      if (s.is(TypeKind::Tuple)) {
        for (const Type& e : s.items())
          if (!is_assignable(e, t.inner(), env, stdlib, depth)) return false;
        return true;
      }
      return false;
    default: return false;
  }
}

}  // namespace kiv::check
