/*
 * Explains why one type can't be assigned to another by appending lines that lead from the outer
 * types to the innermost cause. Aliases are expanded first, then a union source is split into its
 * members, and then the target's kind decides which parts to compare. Where there are several
 * parts, `fits` finds the first that fails and the explanation goes into that one alone. The
 * mismatch must already be established, since some branches report the element or value type
 * without testing it.
 */
#include "assign.hpp"
#include "env.hpp"
#include "unions.hpp"

namespace kiv::check {

namespace {

// Each question starts its own depth count, separate from the depth of the explanation.
bool fits(const Type& s, const Type& t, const Env* env, bool stdlib) {
  unsigned depth = 0;
  return is_assignable(s, t, env, stdlib, depth);
}

const Type* alias_body(const Type& alias, const Env* env) {
  if (!env) return nullptr;
  const TypeDeclEntry* decl = env->lookup_type_decl(alias.text());
  // A generic alias is not expanded: its body would still contain the parameters, and there are no
  // arguments here to put in their place.
  if (!decl || !decl->type_params.empty()) return nullptr;
  return &decl->ty;
}

// Kinds for which the switch in explain_mismatch can add detail. For the others, the line about
// the union case already says everything.
bool explained_further(const Type& t) {
  switch (t.kind()) {
    case TypeKind::Array:
    case TypeKind::Tuple:
    case TypeKind::Record:
    case TypeKind::Map:
    case TypeKind::Function:
    case TypeKind::Iterator: return true;
    default: return false;
  }
}

std::string backticked_members(const Type& u) {
  std::string out;
  for (std::size_t i = 0; i < u.items().size(); ++i) {
    if (i) out += ", ";
    out += "`" + u.items()[i].str() + "`";
  }
  return out;
}

}  // namespace

void explain_mismatch(const Type& source, const Type& target, const Env* env, bool stdlib, unsigned depth,
                      std::vector<std::string>& lines) {
  const Type* s = &source;
  const Type* t = &target;
  // Element chains of arrays and iterators continue in this loop, one level per line.
  while (true) {
    // A recursive alias could be expanded forever; each expansion or step inwards adds 1 to the
    // depth, and the explanation stops past the limit, keeping the lines so far.
    if (depth > kMaxExpansionDepth) return;
    // Aliases go first because the tests below look at the kind of a type, and an alias hides the
    // kind of its body.
    if (s->is(TypeKind::Alias)) {
      if (const Type* body = alias_body(*s, env)) explain_mismatch(Type(*body), *t, env, stdlib, depth + 1, lines);
      return;
    }
    if (t->is(TypeKind::Alias)) {
      if (const Type* body = alias_body(*t, env)) explain_mismatch(*s, Type(*body), env, stdlib, depth + 1, lines);
      return;
    }
    // Every member of the source has to fit, so the first that doesn't is the reason. For `Int32 |
    // Null` against `Int32`, the first member fits and the `Null` line is written.
    if (s->is(TypeKind::Union)) {
      for (const Type& m : s->items()) {
        if (fits(m, *t, env, stdlib)) continue;
        if (m.is(TypeKind::Null)) {
          lines.push_back("this can be `Null`, but `Null` is not assignable to `" + t->str() + "`");
          return;
        }
        lines.push_back("the `" + m.str() + "` case is not assignable to `" + t->str() + "`");
        if (explained_further(m)) explain_mismatch(m, *t, env, stdlib, depth + 1, lines);
        return;
      }
      return;
    }
    switch (t->kind()) {
      case TypeKind::Array:
        if (s->is(TypeKind::Array) || s->is(TypeKind::Iterator)) {
          lines.push_back("the element type doesn't match:");
          s = &s->inner();
          t = &t->inner();
          ++depth;
          // Continues the outer while loop, not the switch, with the element types as the new
          // pair.
          continue;
        }
        if (s->is(TypeKind::Tuple)) {
          for (const Type& e : s->items()) {
            if (fits(e, t->inner(), env, stdlib)) continue;
            lines.push_back("the element type doesn't match:");
            explain_mismatch(e, t->inner(), env, stdlib, depth + 1, lines);
            return;
          }
        }
        return;
      case TypeKind::Iterator:
        if (!s->is(TypeKind::Iterator)) return;
        lines.push_back("the element type doesn't match:");
        s = &s->inner();
        t = &t->inner();
        ++depth;
        continue;
      case TypeKind::Tuple: {
        if (!s->is(TypeKind::Tuple)) return;
        const TypeList& se = s->items();
        const TypeList& te = t->items();
        // Must come before the loop, which uses one index for both lists.
        if (se.size() != te.size()) {
          lines.push_back("expected a " + std::to_string(te.size()) + "-element tuple but found " +
                          std::to_string(se.size()));
          return;
        }
        for (std::size_t i = 0; i < se.size(); ++i) {
          if (fits(se[i], te[i], env, stdlib)) continue;
          lines.push_back("element " + std::to_string(i) + " doesn't match:");
          explain_mismatch(se[i], te[i], env, stdlib, depth + 1, lines);
          return;
        }
        return;
      }
      case TypeKind::Record:
        if (!s->is(TypeKind::Record)) return;
        for (const auto& [name, field] : t->fields()) {
          const Type* own = s->fields().find(name);
          // A missing field is treated as Null, so it is reported only if the target's field
          // doesn't accept Null. Extra fields of the source are never looked at.
          if (fits(own ? *own : Type::null(), field, env, stdlib)) continue;
          if (own) {
            lines.push_back("field \"" + name + "\" doesn't match:");
            explain_mismatch(*own, field, env, stdlib, depth + 1, lines);
          } else {
            lines.push_back("the field \"" + name + "\" (type `" + field.str() + "`) is required but missing");
          }
          return;
        }
        return;
      case TypeKind::Map:
        if (!s->is(TypeKind::Map)) return;
        // Keys must be equal, not merely assignable. Once they are, only the value type can be at
        // fault, so it is explained without a further test.
        if (!s->key().eq(t->key())) {
          lines.push_back("the key type `" + s->key().str() + "` doesn't match `" + t->key().str() + "`");
          return;
        }
        lines.push_back("the map value type doesn't match:");
        explain_mismatch(s->value(), t->value(), env, stdlib, depth + 1, lines);
        return;
      case TypeKind::Union:
        // No single member of the target is to blame, so the alternatives are listed and the
        // explanation ends here.
        lines.push_back("`" + s->str() + "` is not assignable to any of: " + backticked_members(*t));
        return;
      case TypeKind::Function: {
        if (!s->is(TypeKind::Function)) return;
        const TypeList& sp = s->items();
        const TypeList& tp = t->items();
        if (sp.size() != tp.size()) {
          lines.push_back("expected a function with " + std::to_string(tp.size()) + " parameter" +
                          (tp.size() == 1 ? "" : "s") + " but found " + std::to_string(sp.size()));
          return;
        }
        for (std::size_t i = 0; i < tp.size(); ++i) {
          // Parameters are compared in reverse, because the source function will receive what the
          // target promises to accept. A source taking `Int32` fails for a target taking `Int32 |
          // Null`, and the next line then says that the parameter can be `Null`.
          if (fits(tp[i], sp[i], env, stdlib)) continue;
          // Parameters are counted from 1 in the message, whereas tuple elements are counted from
          // 0.
          lines.push_back("parameter " + std::to_string(i + 1) + " doesn't match:");
          explain_mismatch(tp[i], sp[i], env, stdlib, depth + 1, lines);
          return;
        }
        // Results flow the other way, so here the source's type has to fit the target's.
        if (!fits(s->ret(), t->ret(), env, stdlib)) {
          lines.push_back("the return type doesn't match:");
          explain_mismatch(s->ret(), t->ret(), env, stdlib, depth + 1, lines);
        }
        return;
      }
      // Other target kinds have no parts to compare, so no line is added.
      default: return;
    }
  }
}

}  // namespace kiv::check
