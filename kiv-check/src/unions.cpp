/*
 * Builds unions in normal form and answers structural questions about types, mostly by recursing
 * over the parts of a type. Building goes through one collector of distinct members, which holds
 * pointers into the caller's lists until the result is copied out. Several deep searches share one
 * walker that takes a predicate and a choice of which map and promise parts to enter. The test for
 * a tagged union and the test for what its variants may carry call each other, with a per-thread
 * set of type texts as shared state. Aliases are looked up by name only where an Env is consulted.
 */
#include "unions.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>

#include "assign.hpp"
#include "env.hpp"

namespace kiv::check {

namespace {

// Up to this many members, comparing each with those before it costs less
// than hashing them.
constexpr std::size_t kPairwiseMembers = 16;

// The kind and what `eq` compares of the type itself, without descending:
// a literal's text or number, a list's length.
std::size_t own_hash(const Type& t) {
  const std::size_t h = static_cast<std::size_t>(t.kind()) * 0x9E3779B97F4A7C15ull;
  switch (t.kind()) {
    case TypeKind::StringLiteral:
    case TypeKind::Opaque:
    case TypeKind::Alias: return h ^ std::hash<std::string>{}(t.text());
    case TypeKind::IntLiteral: return h ^ std::hash<int64_t>{}(t.int_value());
    case TypeKind::TypeVar: return h ^ t.var_id();
    case TypeKind::Record: return h ^ t.fields().size();
    case TypeKind::Function: return h ^ (std::size_t{t.required()} << 32 | t.items().size());
    case TypeKind::Tuple:
    case TypeKind::Union: return h ^ t.items().size();
    // Types of the remaining kinds hash by kind alone, so two arrays with different elements
    // collide here and `eq` has to tell them apart.
    default: return h;
  }
}

// A hash that types equal by `eq` share. A record's holds its field names in
// any order, each with its type's own hash: the members of a tagged union
// have the same field names and differ in the tag's literal.
std::size_t shallow_hash(const Type& t) {
  std::size_t h = own_hash(t);
  if (!t.is(TypeKind::Record)) return h;
  std::size_t fields = 0;
  // Adding the per-field hashes makes the sum independent of field order. Each name is mixed with
  // its own field's hash first, so swapping the types of two fields normally changes the result.
  for (const auto& [name, field] : t.fields())
    fields += std::hash<std::string>{}(name) ^ own_hash(field) * 0xC2B2AE3D27D4EB4Full;
  return h ^ fields;
}

// The members of a union in order, each once, pointing into the lists they
// come from. A large union finds a member's equals among those with its hash
// alone: a literal of thousands of records of different shapes compared every
// pair of them.
class DistinctMembers {
 public:
  // Sizes storage only. More members than `expected` may be added, as happens when make_union
  // opens nested unions.
  explicit DistinctMembers(std::size_t expected) {
    members_.reserve(expected);
    if (expected > kPairwiseMembers) by_hash_.reserve(expected);
  }
  // False when an equal member is there already.
  bool add(const Type& t) {
    if (members_.size() < kPairwiseMembers) {
      for (const Type* m : members_)
        if (m->eq(t)) return false;
      members_.push_back(&t);
      // The scan of earlier members ends with the 16th, so all 16 are indexed at this moment. From
      // the 17th on, a lookup sees only what is in by_hash_, and a member left out of it could be
      // added twice.
      if (members_.size() == kPairwiseMembers)
        for (std::size_t i = 0; i < members_.size(); ++i) by_hash_.emplace(shallow_hash(*members_[i]), i);
      return true;
    }
    std::size_t h = shallow_hash(t);
    // An equal hash only nominates a candidate; `eq` decides. Different members may share a hash,
    // hence a multimap.
    for (auto [it, end] = by_hash_.equal_range(h); it != end; ++it)
      if (members_[it->second]->eq(t)) return false;
    by_hash_.emplace(h, members_.size());
    members_.push_back(&t);
    return true;
  }
  std::size_t size() const { return members_.size(); }
  TypeList copy() const {
    TypeList out;
    out.reserve(members_.size());
    for (const Type* m : members_) out.push_back(*m);
    return out;
  }

 private:
  std::vector<const Type*> members_;
  // Maps a shallow hash to a position in members_. It stays empty until members_ reaches
  // kPairwiseMembers.
  std::unordered_multimap<std::size_t, std::size_t> by_hash_;
};

// No union to open and no member twice: the list is its own normal form.
bool is_normal_union(const TypeList& types) {
  DistinctMembers seen(types.size());
  for (const Type& t : types)
    if (t.is(TypeKind::Union) || !seen.add(t)) return false;
  return true;
}

}  // namespace

Type make_union(TypeList types) {
  // A list already in normal form is moved into the result without copying its members. An empty
  // list passes this test too and becomes an empty union.
  if (is_normal_union(types)) {
    if (types.size() == 1) return types.front();
    return Type::union_of(std::move(types));
  }
  DistinctMembers members(types.size());
  for (const Type& t : types) {
    if (t.is(TypeKind::Union)) {
      // Only one level is opened: a union inside this nested union is added as a member in its own
      // right. With A and B not unions, [A, Union[B, A]] gives A, B.
      for (const Type& m : t.items()) members.add(m);
    } else {
      members.add(t);
    }
  }
  // The collector points into `types`, so the members are copied out while that list is still
  // alive and unchanged.
  TypeList distinct = members.copy();
  if (distinct.size() == 1) return distinct.front();
  return Type::union_of(std::move(distinct));
}

TypeParamIds merge_type_params(const TypeParamIds& a, const TypeParamIds& b) {
  if (!a || !b) return std::nullopt;
  std::vector<uint32_t> out = *a;
  for (uint32_t id : *b)
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  // The limit applies after shared ids are dropped: two lists of 10 ids with 4 in common give 16
  // and pass, with 3 in common they give 17 and yield nothing.
  if (out.size() > 16) return std::nullopt;
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

// Which parts of a map and a promise a search walks into.
struct Reach {
  // Turning a part off hides everything beneath it, not just its top type.
  bool map_key;
  bool map_value;
  bool promise_inner;
};

// Tests the type itself before its parts and stops at the first hit. An alias is tested but never
// expanded, so a self-referential declaration cannot make this walk endless.
template <class Pred>
bool occurs(const Type& t, Pred pred, Reach reach) {
  if (pred(t)) return true;
  auto rec = [&](const Type& part) { return occurs(part, pred, reach); };
  switch (t.kind()) {
    case TypeKind::Array:
    case TypeKind::Iterator:
    case TypeKind::Shared:
    case TypeKind::Stream: return rec(t.inner());
    case TypeKind::Promise: return reach.promise_inner && rec(t.inner());
    case TypeKind::Tuple:
    case TypeKind::Union: return std::any_of(t.items().begin(), t.items().end(), rec);
    case TypeKind::Record:
      for (const auto& [name, field] : t.fields())
        if (rec(field)) return true;
      return false;
    case TypeKind::Map: return (reach.map_key && rec(t.key())) || (reach.map_value && rec(t.value()));
    case TypeKind::Function: return std::any_of(t.items().begin(), t.items().end(), rec) || rec(t.ret());
    default: return false;
  }
}

// Callers pass themselves as `pred`, which carries the question through unions nested in unions
// but into no other kind of type.
bool any_member(const Type& t, bool (*pred)(const Type&)) {
  return t.is(TypeKind::Union) && std::any_of(t.items().begin(), t.items().end(), pred);
}

}  // namespace

bool contains_type_var(const Type& t) {
  return occurs(
      t, [](const Type& x) { return x.is(TypeKind::TypeVar); }, Reach{true, true, true});
}

// A Never in a map's value counts, but one in its key or inside a promise does not.
bool contains_never(const Type& t) {
  return occurs(
      t, [](const Type& x) { return x.is(TypeKind::Never); }, Reach{false, true, false});
}

bool is_nullable(const Type& t) { return t.is(TypeKind::Null) || any_member(t, is_nullable); }

// Looks through unions only: an array of type variables answers false.
bool has_var_or_stream(const Type& t) {
  return t.is(TypeKind::TypeVar) || t.is(TypeKind::Stream) || any_member(t, has_var_or_stream);
}

// Accepts a stream, or a union of streams and the error type with at least one stream in it. A
// union of error types alone is refused.
bool is_stream_like(const Type& t) {
  if (t.is(TypeKind::Stream)) return true;
  if (!t.is(TypeKind::Union) || t.items().empty()) return false;
  const Type error = error_type();
  bool any_stream = false;
  for (const Type& m : t.items()) {
    if (m.is(TypeKind::Stream)) {
      any_stream = true;
    } else if (!m.eq(error)) {
      return false;
    }
  }
  return any_stream;
}

// `depth` counts the alias expansions now open and is restored after each one, so the caller's
// counter comes back unchanged. An alias that leads back to itself ends in false once the limit is
// passed. Without an Env, or for a generic or unknown alias, the answer is also false.
bool has_required_field(const Type& t, const Env* env, unsigned& depth) {
  if (depth > kMaxExpansionDepth) return false;
  switch (t.kind()) {
    case TypeKind::Alias: {
      const TypeDeclEntry* decl = env ? env->lookup_type_decl(t.text()) : nullptr;
      if (!decl || !decl->type_params.empty()) return false;
      Type body = decl->ty;
      ++depth;
      bool result = has_required_field(body, env, depth);
      --depth;
      return result;
    }
    case TypeKind::Map: return true;
    case TypeKind::Record:
      // is_nullable does not open aliases, so a field typed by a bare alias counts as required.
      for (const auto& [name, field] : t.fields())
        if (!is_nullable(field)) return true;
      return false;
    default: return false;
  }
}

// Gives the single alias name used directly as a field type across the union's records. Fields
// `next: Node` and `prev: Node` give Node; a further field of type Leaf makes the answer absent.
std::optional<std::string> referenced_alias_name(const Type& t) {
  if (!t.is(TypeKind::Union)) return std::nullopt;
  std::optional<std::string> found;
  for (const Type& m : t.items()) {
    if (!m.is(TypeKind::Record)) continue;
    for (const auto& [name, field] : m.fields()) {
      if (!field.is(TypeKind::Alias)) continue;
      if (found && *found != field.text()) return std::nullopt;
      found = field.text();
    }
  }
  return found;
}

namespace {

// An empty union passes as well, because all_of holds for no members.
bool is_int_literal_union(const Type& t) {
  return t.is(TypeKind::Union) &&
         std::all_of(t.items().begin(), t.items().end(), [](const Type& m) { return m.is(TypeKind::IntLiteral); });
}

bool is_scalar_field(const Type& t) {
  return t.is(TypeKind::Boolean) || t.is_numeric() || t.is(TypeKind::IntLiteral) || is_int_literal_union(t);
}

// Whether every member names the candidate with a string literal, all texts distinct.
bool discriminates(const TypeList& members, const std::string& field) {
  std::unordered_set<std::string> texts;
  for (const Type& m : members) {
    const Type* f = m.fields().find(field);
    if (!f || !f->is(TypeKind::StringLiteral)) return false;
    // A repeated text would leave two members that the field cannot tell apart.
    if (!texts.insert(f->text()).second) return false;
  }
  return true;
}

// Texts of the unions whose check is under way on this thread. is_variant_payload answers true for
// a type whose text is found here.
thread_local std::unordered_set<std::string> PAYLOAD_GUARD;

// Fields may be more than scalars: whatever is_variant_payload accepts is allowed too, such as
// strings, arrays and nested declared records.
bool declared_scalar_record(const Type& t) {
  if (!t.is(TypeKind::Record) || !t.declared() || t.fields().empty()) return false;
  for (const auto& [name, field] : t.fields())
    if (!is_scalar_field(field) && !is_variant_payload(field)) return false;
  return true;
}

}  // namespace

// Finds the field whose string literal tells the members apart, then requires every other field to
// be something a variant may carry. {kind: "a", on: Boolean} | {kind: "b", text: String} gives
// `kind`.
std::optional<std::string> discriminant_field(const Type& t) {
  if (!t.is(TypeKind::Union) || t.items().size() < 2) return std::nullopt;
  const TypeList& members = t.items();
  for (const Type& m : members)
    if (!m.is(TypeKind::Record) || m.fields().empty()) return std::nullopt;
  std::optional<std::string> alias = referenced_alias_name(t);
  std::optional<std::string> chosen;
  // A discriminant must occur in every member, so the first member's fields are all the
  // candidates. The first one that fits wins, in that record's field order.
  for (const auto& [name, field] : members.front().fields()) {
    if (field.is(TypeKind::StringLiteral) && discriminates(members, name)) {
      chosen = name;
      break;
    }
  }
  if (!chosen) return std::nullopt;
  for (const Type& m : members) {
    for (const auto& [name, field] : m.fields()) {
      if (name == *chosen) continue;
      if (is_scalar_field(field)) continue;
      if (alias && field.is(TypeKind::Alias) && field.text() == *alias) continue;
      // is_variant_payload accepts string literals, so they are refused here explicitly. In {v:
      // "1", kind: "a"} | {v: "1", kind: "b"}, `v` repeats its text and `kind` is chosen, but the
      // literal in `v` then makes the answer absent.
      if (field.is(TypeKind::StringLiteral) || !is_variant_payload(field)) return std::nullopt;
    }
  }
  return chosen;
}

bool is_variant_payload(const Type& t) {
  switch (t.kind()) {
    case TypeKind::String:
    case TypeKind::StringLiteral:
    case TypeKind::Array:
    case TypeKind::Tuple:
    case TypeKind::Map: return true;
    default: break;
  }
  if (declared_scalar_record(t)) return true;
  if (discriminant_field(t)) return true;
  if (t.is(TypeKind::Union)) {
    const TypeList& ms = t.items();
    // Aliases with or without Null are accepted by name, without looking at what they stand for. A
    // union of Null alone falls through to the checks below.
    bool all_null_or_alias =
        std::all_of(ms.begin(), ms.end(), [](const Type& m) { return m.is(TypeKind::Null) || m.is(TypeKind::Alias); });
    bool some_alias = std::any_of(ms.begin(), ms.end(), [](const Type& m) { return m.is(TypeKind::Alias); });
    if (all_null_or_alias && some_alias) return true;
  }
  if (PAYLOAD_GUARD.count(t.str())) return true;
  if (!t.is(TypeKind::Union)) return false;
  // Insert and erase must stay paired: an entry left behind would make later checks of the same
  // text on this thread answer true.
  PAYLOAD_GUARD.insert(t.str());
  bool accepted = false;
  if (!discriminant_field(t)) {
    std::size_t records = 0;
    bool ok = true;
    for (const Type& m : t.items()) {
      if (m.is(TypeKind::Null)) continue;
      if (!declared_scalar_record(m)) {
        ok = false;
        // Leaves the loop instead of returning, so that the erase below still runs.
        break;
      }
      ++records;
    }
    // Null beside exactly one declared record is accepted; two records with no discriminant
    // between them are not.
    accepted = ok && records == 1;
  }
  PAYLOAD_GUARD.erase(t.str());
  return accepted;
}

// Searches promises but skips maps entirely, both keys and values.
bool contains_string_literal(const Type& t) {
  return occurs(
      t, [](const Type& x) { return x.is(TypeKind::StringLiteral); }, Reach{false, false, true});
}

// Unlike contains_type_var, ignores variables for which is_any_val holds.
bool has_type_vars(const Type& t) {
  return occurs(
      t, [](const Type& x) { return x.is(TypeKind::TypeVar) && !x.is_any_val(); }, Reach{true, true, true});
}

// Weaker than discriminant_field: each record needs some string literal field, but names and texts
// need not correspond. {a: "x"} | {b: "x"} passes here and has no discriminant.
bool is_discriminated_union(const Type& t) {
  if (!t.is(TypeKind::Union) || t.items().size() < 2) return false;
  return std::all_of(t.items().begin(), t.items().end(), [](const Type& m) {
    if (!m.is(TypeKind::Record)) return false;
    for (const auto& [name, field] : m.fields())
      if (field.is(TypeKind::StringLiteral)) return true;
    return false;
  });
}

// A map or a sealed record answers true by itself, whatever it holds. Promises and functions are
// not entered, unlike in `occurs`.
bool has_literal_or_map(const Type& t) {
  switch (t.kind()) {
    case TypeKind::StringLiteral:
    case TypeKind::Map: return true;
    case TypeKind::Array:
    case TypeKind::Iterator:
    case TypeKind::Shared:
    case TypeKind::Stream: return has_literal_or_map(t.inner());
    case TypeKind::Tuple:
    case TypeKind::Union: return std::any_of(t.items().begin(), t.items().end(), has_literal_or_map);
    case TypeKind::Record:
      if (t.sealed()) return true;
      for (const auto& [name, field] : t.fields())
        if (has_literal_or_map(field)) return true;
      return false;
    default: return false;
  }
}

bool contains_stream(const Type& t) { return t.is(TypeKind::Stream) || any_member(t, contains_stream); }

bool remaining_fields_nullable(const Type& record, const std::unordered_set<std::string>& names) {
  for (const auto& [name, field] : record.fields()) {
    if (names.count(name)) continue;
    unsigned depth = 0;
    // Asks whether null is assignable to the field, without an Env and with a fresh depth for each
    // field.
    if (!is_assignable(Type::null(), field, nullptr, false, depth)) return false;
  }
  return true;
}

// Rebuilds the type with each variable replaced by the any value, keeping record names and flags
// and a function's type parameters and required count.
Type erase_type_vars(const Type& t) {
  auto all = [](const TypeList& ts) {
    TypeList out;
    for (const Type& x : ts) out.push_back(erase_type_vars(x));
    return out;
  };
  switch (t.kind()) {
    case TypeKind::TypeVar: return Type::any_val();
    case TypeKind::Array: return Type::array(erase_type_vars(t.inner()));
    case TypeKind::Iterator: return Type::iterator(erase_type_vars(t.inner()));
    case TypeKind::Shared: return Type::shared(erase_type_vars(t.inner()));
    case TypeKind::Stream: return Type::stream(erase_type_vars(t.inner()));
    case TypeKind::Promise: return Type::promise(erase_type_vars(t.inner()));
    case TypeKind::Tuple: return Type::tuple(all(t.items()));
    // Members go to union_of one for one, without make_union's flattening and removal of
    // duplicates, even where erasure has made two of them equal.
    case TypeKind::Union: return Type::union_of(all(t.items()));
    case TypeKind::Map: return Type::map(erase_type_vars(t.key()), erase_type_vars(t.value()));
    case TypeKind::Record: {
      RecordFields fields;
      for (const auto& [name, field] : t.fields()) fields.insert_or_assign(name, erase_type_vars(field));
      return Type::record(std::move(fields), t.name(), t.declared(), t.sealed());
    }
    case TypeKind::Function:
      return Type::function(all(t.items()), erase_type_vars(t.ret()), t.type_params(), t.required());
    default: return t;
  }
}

TypeList non_null_members(const TypeList& types) {
  TypeList out;
  for (const Type& t : types)
    if (!t.is(TypeKind::Null)) out.push_back(t);
  return out;
}

TypeList discriminated_records(const TypeList& members) {
  TypeList out;
  for (const Type& m : members) {
    if (!m.is(TypeKind::Record)) continue;
    for (const auto& [name, field] : m.fields()) {
      if (field.is(TypeKind::StringLiteral)) {
        out.push_back(m);
        // One string literal is enough; going on would add the record again for each further
        // literal field.
        break;
      }
    }
  }
  return out;
}

// Names without a field are skipped, so the result can be shorter than `names` and positions need
// not match.
TypeList field_types_of_keys(const RecordFields& fields, const std::vector<std::string>& names) {
  TypeList out;
  for (const std::string& n : names)
    if (const Type* f = fields.find(n)) out.push_back(*f);
  return out;
}

std::optional<RecordView> record_fields_of(const Type& t, const Env& env) {
  if (t.is(TypeKind::Record)) return RecordView{t.fields(), t.declared()};
  if (!t.is(TypeKind::Alias)) return std::nullopt;
  const TypeDeclEntry* decl = env.lookup_type_decl(t.text());
  // Follows one alias only: an alias whose declaration is another alias gives nothing.
  if (!decl || !decl->type_params.empty() || !decl->ty.is(TypeKind::Record)) return std::nullopt;
  return RecordView{decl->ty.fields(), decl->ty.declared()};
}

}  // namespace kiv::check
