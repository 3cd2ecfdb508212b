/*
 * Checks an object literal against the type its context expects, so that this type can guide the
 * values. dispatch follows aliases and then picks the rule for a map, a record or a union. An
 * Outcome has three cases: empty means that the expected type gave no guidance and the general
 * path takes over, while a filled one holds a typed node or a diagnostic, both final. A rule
 * therefore has to give up before it checks values, or undo what it did, as check_integer_map does
 * with a snapshot.
 */
#include <algorithm>
#include <unordered_set>

#include "assign.hpp"
#include "check.hpp"
#include "unions.hpp"
#include "object_keys.hpp"

namespace kiv::check {

namespace {

using Entries = parse::List<parse::ObjectField>;
using Outcome = std::optional<Checked<TypedExpr>>;

// Aliases of aliases are followed at most this far.
constexpr unsigned kMaxAliasHops = 32;

bool is_sealed(const Type& record) { return record.declared() || record.sealed(); }

bool has_spread_or_bracketed(const Entries& entries) {
  return std::any_of(entries.begin(), entries.end(), [](const parse::ObjectField& f) {
    return is_spread(f) || classify_object_key(f).form == ObjectKey::Form::Bracketed;
  });
}

// Integer, bracketed and spread entries add no name, so fields_covered treats a field written in
// one of those ways as missing.
std::unordered_set<std::string> quoted_names(const Entries& entries) {
  std::unordered_set<std::string> names;
  for (const parse::ObjectField& f : entries)
    if (is_quoted_key(f)) names.insert(std::string(f.key->as<parse::Expr::StringLit>()->value));
  return names;
}

// Every field is written by the literal or may be left out (it accepts Null).
bool fields_covered(const Type& record, const Entries& entries) {
  return remaining_fields_nullable(record, quoted_names(entries));
}

// The type a plain declaration stands for; nothing for a generic or unresolved one.
std::optional<Type> plain_declaration(const Checker& c, const Type& alias) {
  const TypeDeclEntry* entry = c.env.lookup_type_decl(alias.text());
  if (!entry || !entry->type_params.empty()) return std::nullopt;
  // An alias whose entry is an alias of the same name leads nowhere and counts as unresolved.
  if (entry->ty.is(TypeKind::Alias) && entry->ty.text() == alias.text()) return std::nullopt;
  return entry->ty;
}

Checked<TypedExpr> typed_node(TypedExpr::Object node) { return TypedExpr(std::move(node)); }

// Values up to the first key an integer-keyed map cannot hold; the whole
// attempt is rolled back when there is one, so the general path starts clean.
Outcome check_integer_map(Checker& c, const Entries& entries, const Type& map, Span span) {
  auto bad = std::find_if(entries.begin(), entries.end(), [](const parse::ObjectField& f) {
    return is_spread(f) || classify_object_key(f).form != ObjectKey::Form::Integer;
  });
  std::optional<CheckerSnapshot> snap;
  // Taken only when a bad key exists, since a literal with integer keys throughout has nothing to
  // undo.
  if (bad != entries.end()) snap = c.snapshot();
  // The expected key and value types are used as they stand, with no join over the values, so an
  // empty literal gets the full map type too.
  TypedExpr::Object out{{}, {}, {}, Type::map(map.key(), map.value()), span};
  for (auto it = entries.begin(); it != bad; ++it) {
    auto value = check_expr(c, *it->value, map.value());
    // A value that fails ahead of the bad key ends the check with its own error: in `{1: x, "a":
    // y}` a mismatch in x is reported and the general path is not tried.
    if (failed(value)) return value;
    out.fields.emplace_back(classify_object_key(*it).text, std::get<TypedExpr>(std::move(value)));
  }
  if (snap) {
    c.restore(*snap);
    return std::nullopt;
  }
  return typed_node(std::move(out));
}

Outcome check_string_map(Checker& c, const Entries& entries, const Type& map, Span span) {
  Type shape = Type::map(map.key(), map.value());
  TypedExpr::Object out{{}, {}, {}, shape, span};
  for (const parse::ObjectField& f : entries) {
    if (is_spread(f)) {
      // A spread has to fit the whole map type, whereas the entries below are checked against its
      // key and value types separately.
      auto spread = check_expr(c, *f.value, shape);
      if (failed(spread)) return spread;
      out.spreads.push_back(std::get<TypedExpr>(std::move(spread)));
      continue;
    }
    ObjectKey key = classify_object_key(f);
    if (key.form == ObjectKey::Form::Quoted) {
      auto value = check_expr(c, *f.value, map.value());
      if (failed(value)) return value;
      out.fields.emplace_back(std::move(key.text), std::get<TypedExpr>(std::move(value)));
      continue;
    }
    // Integer and plain keys arrive here along with bracketed ones and are checked as expressions
    // against the key type. The quoted names above are taken without that check.
    auto typed_key = check_expr(c, *key.expr, map.key());
    if (failed(typed_key)) return typed_key;
    auto value = check_expr(c, *f.value, map.value());
    if (failed(value)) return value;
    out.entries.emplace_back(std::get<TypedExpr>(std::move(typed_key)), std::get<TypedExpr>(std::move(value)));
  }
  return typed_node(std::move(out));
}

Outcome check_map(Checker& c, const Entries& entries, const Type& map, Span span) {
  if (map.key().is_integer()) return check_integer_map(c, entries, map, span);
  return check_string_map(c, entries, map, span);
}

// Recognises `{0: a, 1: b}` against a record with fields named "0" and "1". One field name with a
// character other than a digit, or one entry without an integer key, rules it out.
bool is_numbered_record(const Type& record, const Entries& entries) {
  if (entries.empty() || record.fields().empty()) return false;
  for (const parse::ObjectField& f : entries)
    if (is_spread(f) || classify_object_key(f).form != ObjectKey::Form::Integer) return false;
  for (const auto& [name, ty] : record.fields())
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
      return false;
  return true;
}

Outcome check_numbered_record(Checker& c, const Entries& entries, const Type& record, Span span) {
  TypedExpr::Object out{{}, {}, {}, record, span};
  for (const parse::ObjectField& f : entries) {
    ObjectKey key = classify_object_key(f);
    const Type* field = record.fields().find(key.text);
    // A key the record does not name, such as 2 where the fields are "0" and "1", has no declared
    // type to check against, so its value gets a fresh type variable. The node keeps the expected
    // record type either way.
    Type slot = field ? *field : c.env.fresh_type_var();
    auto value = check_expr(c, *f.value, slot);
    if (failed(value)) return value;
    out.fields.emplace_back(std::move(key.text), std::get<TypedExpr>(std::move(value)));
  }
  return typed_node(std::move(out));
}

// Decides whether the expected record takes part at all: one that is not sealed and has no field
// with a literal or map type is left to the general path.
bool steers_record(const Type& record) {
  if (is_sealed(record)) return true;
  return std::any_of(record.fields().begin(), record.fields().end(),
                     [](const auto& entry) { return has_literal_or_map(entry.second); });
}

Outcome check_record(Checker& c, const Entries& entries, const Type& record, Span span) {
  // Has to come first: fields_covered counts quoted names, so integer keys would leave the
  // numbered fields looking unwritten.
  if (is_numbered_record(record, entries)) return check_numbered_record(c, entries, record, span);
  if (!steers_record(record) || !fields_covered(record, entries)) return std::nullopt;
  return check_object_against_record(c, entries, record.fields(), is_sealed(record), span);
}

// Calls fn(field, tag) for each discriminant tag of a member, a field typed by
// a string literal, read in place; false as soon as fn is.
template <class Fn>
bool all_discriminant_tags(const Type& member, Fn&& fn) {
  // A member with no such field gives true without a call to fn.
  for (const auto& [name, ty] : member.fields())
    if (ty.is(TypeKind::StringLiteral) && !fn(name, ty.text())) return false;
  return true;
}

// The text of the first entry that writes `field` as a string literal.
const parse::Name* written_tag(const Entries& entries, const std::string& field) {
  // An entry with the right name but a computed value is passed over, so a tag has to be written
  // out to select a member. The pointer refers into the syntax tree, not to a copy.
  for (const parse::ObjectField& f : entries) {
    if (!is_quoted_key(f) || f.key->as<parse::Expr::StringLit>()->value != field) continue;
    if (const auto* s = f.value->as<parse::Expr::StringLit>()) return &s->value;
  }
  return nullptr;
}

// Asked of each member in turn for every literal of the union.
bool tags_match(const Type& member, const Entries& entries) {
  // A member with two tags, say kind "a" and size "b", needs both of them written in the literal.
  return all_discriminant_tags(member, [&](const std::string& field, const std::string& tag) {
    const parse::Name* written = written_tag(entries, field);
    return written && *written == tag;
  });
}

Diagnostic no_variant_error(const Type& u, const TypeList& discriminable, Span span) {
  std::vector<std::string> tags;
  for (const Type& m : discriminable)
    all_discriminant_tags(m, [&](const std::string&, const std::string& tag) {
      tags.push_back("\"" + tag + "\"");
      return true;
    });
  // Members may share a tag, and unique drops only neighbouring equals, so sorting comes first: b,
  // a, b is listed as "a", "b".
  std::sort(tags.begin(), tags.end());
  tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
  std::string list;
  for (const std::string& t : tags) list += (list.empty() ? "" : ", ") + t;
  return Diagnostic::error(
      fill_message("Object does not match any variant of {}; expected a discriminant tag in [{}]", {u.str(), list}),
      span);
}

// Without tags the member is the one record whose fields the literal can fill.
Outcome check_union_by_shape(Checker& c, const Entries& entries, const Type& u, Span span) {
  std::optional<Type> chosen;
  for (const Type& m : u.items()) {
    std::optional<Type> record = m.is(TypeKind::Alias) ? plain_declaration(c, m) : std::optional<Type>(m);
    if (!record || !record->is(TypeKind::Record) || !fields_covered(*record, entries)) continue;
    // A second fit makes the choice ambiguous. With members {a: Int32} and {b: Int32}, `{"a": 1}`
    // picks the first, while `{"a": 1, "b": 2}` covers both and goes to the general path before
    // any value is checked.
    if (chosen) return std::nullopt;
    chosen = record;
  }
  if (!chosen) return std::nullopt;
  return check_object_against_record(c, entries, chosen->fields(), false, span);
}

Outcome check_union(Checker& c, const Entries& entries, const Type& u, Span span) {
  TypeList discriminable = discriminated_records(u.items());
  if (discriminable.empty()) return check_union_by_shape(c, entries, u, span);
  for (const Type& m : discriminable)
    if (tags_match(m, entries)) return check_object_against_record(c, entries, m.fields(), false, span);
  // Once a union has discriminated members, a literal that matches none of them is an error here
  // and is not tried by shape. Where several match, the loop above takes the first.
  return Checked<TypedExpr>(no_variant_error(u, discriminable, span));
}

Outcome dispatch(Checker& c, const Entries& entries, const Type& expected, Span span, unsigned hops) {
  if (expected.is(TypeKind::Alias)) {
    // Aliases are followed at hops 0 to 31; one met at hop 32 ends with no guidance, which also
    // stops a cycle such as A to B to A.
    if (hops >= kMaxAliasHops) return std::nullopt;
    auto declared = plain_declaration(c, expected);
    if (!declared) return std::nullopt;
    return dispatch(c, entries, *declared, span, hops + 1);
  }
  // Maps come before the filter below because check_string_map accepts spreads and bracketed keys,
  // which the record and union rules do not handle.
  if (expected.is(TypeKind::Map)) return check_map(c, entries, expected, span);
  if (has_spread_or_bracketed(entries)) return std::nullopt;
  if (expected.is(TypeKind::Record)) return check_record(c, entries, expected, span);
  if (expected.is(TypeKind::Union)) return check_union(c, entries, expected, span);
  return std::nullopt;
}

}  // namespace

std::optional<Checked<TypedExpr>> check_object_literal(Checker& c, const parse::Expr::Object& object,
                                                       const Type& expected) {
  return dispatch(c, object.fields, expected, object.span, 0);
}

}  // namespace kiv::check
