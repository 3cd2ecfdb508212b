/*
 * Works out what a condition tells about the types of variables and of index paths such as a["x"],
 * and records it in the checker. Expressions become NarrowPath values, and each fact pairs a path
 * with a type for when the condition holds and one for when it fails. Facts are negated, conjoined
 * or disjoined to follow the condition's structure, then apply_narrowing puts one side into
 * effect. Path facts stay in a list until forget_path_narrowings drops those that mention a given
 * name.
 */
#include "narrow.hpp"

#include <algorithm>

#include "checker.hpp"

namespace kiv::check {

using parse::Expr;

NarrowPath NarrowPath::index(NarrowPath base, NarrowKey key) {
  // The root name is copied out before `base` is moved from, so a["x"]["y"] still carries `a` in
  // its own `var`.
  std::string root = base.var;
  return NarrowPath{std::move(root), std::move(key), std::make_shared<const NarrowPath>(std::move(base))};
}

std::optional<NarrowKey> narrow_path(const Expr& expr) {
  if (const auto* s = expr.as<Expr::StringLit>())
    return NarrowKey{NarrowKey::Kind::Str, std::string(s->value), nullptr};
  if (const auto* id = expr.as<Expr::Ident>()) return NarrowKey{NarrowKey::Kind::Ident, std::string(id->name), nullptr};
  if (expr.is<Expr::Index>()) {
    auto chain = narrow_path_chain(expr);
    if (!chain) return std::nullopt;
    return NarrowKey{NarrowKey::Kind::Path, {}, std::make_shared<const NarrowPath>(std::move(*chain))};
  }
  // Other expressions, such as a call, cannot serve as a key, and one such key makes the whole
  // chain fail.
  return std::nullopt;
}

std::optional<NarrowPath> narrow_path_chain(const Expr& expr) {
  if (const auto* id = expr.as<Expr::Ident>()) return NarrowPath::variable(std::string(id->name));
  const auto* index = expr.as<Expr::Index>();
  if (!index) return std::nullopt;
  auto key = narrow_path(*index->index);
  if (!key) return std::nullopt;
  auto base = narrow_path_chain(*index->object);
  if (!base) return std::nullopt;
  // The last index is the outermost link: a["x"][i] has the key i and the base a["x"], whose own
  // base is the variable a.
  return NarrowPath::index(std::move(*base), std::move(*key));
}

bool narrow_path_eq(const NarrowPath& a, const NarrowPath& b) {
  // A variable equals only a variable of the same name. Settling that first means the key and base
  // below are read only on indexed paths.
  if (a.is_var() || b.is_var()) return a.is_var() && b.is_var() && a.var == b.var;
  const NarrowKey& ka = *a.key;
  const NarrowKey& kb = *b.key;
  // The kind matters as well as the text: a["k"] and a[k] are different paths.
  if (ka.kind != kb.kind) return false;
  if (ka.kind == NarrowKey::Kind::Path) {
    if (!narrow_path_eq(*ka.path, *kb.path)) return false;
  } else if (ka.text != kb.text) {
    return false;
  }
  return narrow_path_eq(*a.base, *b.base);
}

bool path_mentions(const NarrowPath& path, std::string_view name) {
  if (path.is_var()) return path.var == name;
  const NarrowKey& k = *path.key;
  // The name counts as a key too, so a[i] mentions i, while the string key in a["i"] does not.
  if (k.kind == NarrowKey::Kind::Ident && k.text == name) return true;
  if (k.kind == NarrowKey::Kind::Path && path_mentions(*k.path, name)) return true;
  return path_mentions(*path.base, name);
}

namespace {

bool union_has(const Type& u, const Type& t) {
  return u.is(TypeKind::Union) &&
         std::any_of(u.items().begin(), u.items().end(), [&](const Type& m) { return m.eq(t); });
}

// Keeps the narrower of two types when one is a member of the other: String | Null with String
// gives String. An empty side takes the other's type. Types that differ otherwise, even unions
// that overlap, leave nothing known.
void merge_side(std::optional<Type>& existing, const std::optional<Type>& incoming) {
  if (!existing) {
    existing = incoming;
    return;
  }
  if (!incoming) return;
  if (union_has(*existing, *incoming)) {
    existing = incoming;
    return;
  }
  if (union_has(*incoming, *existing) || existing->eq(*incoming)) return;
  existing.reset();
}

}  // namespace

// For a path already present only the chosen side is merged, and a new path is added with both
// sides. The callers here clear the opposite side afterwards.
void merge_narrowings(std::vector<Narrowing>& acc, std::vector<Narrowing> incoming, NarrowSide side) {
  for (Narrowing& fact : incoming) {
    auto found =
        std::find_if(acc.begin(), acc.end(), [&](const Narrowing& n) { return narrow_path_eq(n.path, fact.path); });
    if (found == acc.end()) {
      acc.push_back(std::move(fact));
      continue;
    }
    if (side == NarrowSide::Then) {
      merge_side(found->then_type, fact.then_type);
    } else {
      merge_side(found->else_type, fact.else_type);
    }
  }
}

std::vector<Narrowing> negate_narrowings(std::vector<Narrowing> facts) {
  for (Narrowing& f : facts) std::swap(f.then_type, f.else_type);
  return facts;
}

std::vector<Narrowing> conjoin_narrowings(std::vector<Narrowing> left, std::vector<Narrowing> right) {
  merge_narrowings(left, std::move(right), NarrowSide::Then);
  // Where `l && r` fails, either operand may have failed: nothing is known.
  for (Narrowing& f : left) f.else_type.reset();
  return left;
}

std::vector<Narrowing> disjoin_narrowings(std::vector<Narrowing> left, std::vector<Narrowing> right) {
  merge_narrowings(left, std::move(right), NarrowSide::Else);
  // `l || r` fails only when both operands fail, so the else sides were merged; when it holds,
  // either one may be the reason.
  for (Narrowing& f : left) f.then_type.reset();
  return left;
}

void narrow_variable(Checker& checker, std::string_view name, Type ty) {
  const Binding* b = checker.env.lookup(name);
  if (!b) return;
  // Narrowing twice keeps the type from before the first narrowing, not the result of the previous
  // one.
  Type original = b->original ? *b->original : b->ty;
  uint64_t id = b->id;
  bool is_mutable = b->mutable_;
  checker.env.define_narrowed(name, std::move(ty), id, is_mutable, std::move(original));
}

void apply_narrowing(Checker& checker, const Narrowing& fact, NarrowSide side) {
  const std::optional<Type>& ty = side == NarrowSide::Then ? fact.then_type : fact.else_type;
  // Nothing is known for this side, so the current type stands.
  if (!ty) return;
  if (fact.path.is_var()) {
    narrow_variable(checker, fact.path.var, *ty);
  } else {
    checker.path_narrowings.emplace_back(fact.path, *ty);
  }
}

void forget_path_narrowings(Checker& checker, std::string_view name) {
  auto& list = checker.path_narrowings;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const PathNarrowing& entry) { return path_mentions(entry.first, name); }),
             list.end());
}

std::optional<std::string> assign_root_name(const Expr& expr) {
  if (const auto* id = expr.as<Expr::Ident>()) return std::string(id->name);
  // Only the indexed object is followed, never the key: a[i]["x"] gives a, and a chain that starts
  // at a call gives nothing.
  if (const auto* index = expr.as<Expr::Index>()) return assign_root_name(*index->object);
  return std::nullopt;
}

}  // namespace kiv::check
