/*
 * Turns a built-in generic type such as `Pick` or `Record`, applied to its arguments, into the
 * plain type it stands for, or into an error at the given span. resolve_utility_type is the way
 * in, and its caller must first ask is_utility_name, since an unknown name aborts the process. It
 * checks the argument count, then the record argument, then the key list, so that the branches
 * below can index args and dereference keys without asking again. The small helpers then build a
 * fresh record or union and leave the argument types untouched.
 */
#include <array>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "resolve.hpp"
#include "unions.hpp"
#include "kiv/common/edit_distance.hpp"

namespace kiv::check {

namespace {

// A name added here also needs a branch in resolve_utility_type, and one in arity if it takes two
// arguments. Without them it would count as taking one and fall through to the function-type check
// at the end.
constexpr std::array<std::string_view, 10> kUtilityNames = {
    "NonNullable", "Partial", "Required", "Exclude", "Extract", "Pick", "Omit", "Record", "ReturnType", "Parameters"};

std::size_t arity(std::string_view name) {
  if (name == "Exclude" || name == "Extract" || name == "Pick" || name == "Omit" || name == "Record") return 2;
  return 1;
}

ResolveError at(std::string message, Span span) { return ResolveError{std::move(message), span, std::nullopt}; }

// `Int32 | Null` loses its Null member; plain `Null`, or a union of nothing else, becomes Never.
// Required passes this function to map_fields, so it works on one field type at a time and does
// not reach into nested records.
Type non_null(const Type& t) {
  if (t.is(TypeKind::Null)) return Type::never();
  if (!t.is(TypeKind::Union)) return t;
  TypeList kept;
  for (const Type& m : t.items())
    if (!m.is(TypeKind::Null)) kept.push_back(m);
  if (kept.empty()) return Type::never();
  return make_union(std::move(kept));
}

template <class F>
Type map_fields(const Type& record, F f) {
  RecordFields out;
  for (const auto& [name, field] : record.fields()) out.insert_or_assign(name, f(field));
  return Type::record(std::move(out));
}

Type select_fields(const Type& record, const std::vector<std::string>& keys, bool keep_listed) {
  std::unordered_set<std::string> listed(keys.begin(), keys.end());
  RecordFields out;
  // count gives 0 or 1 for a set, so comparing it with the flag keeps the listed fields for Pick
  // and the others for Omit. A key that names no field has no effect here.
  for (const auto& [name, field] : record.fields())
    if (listed.count(name) == static_cast<std::size_t>(keep_listed)) out.insert_or_assign(name, field);
  return Type::record(std::move(out));
}

}  // namespace

bool is_utility_name(std::string_view name) {
  for (std::string_view n : kUtilityNames)
    if (n == name) return true;
  return false;
}

Type filter_union_members(const Type& t, const Type& u, bool exclude) {
  // A type that is no union counts as a list of one, so `Exclude<String, String>` takes the same
  // path and ends as Never. Members match by eq, not by assignability: excluding Int64 from `Int32
  // | String` removes nothing.
  const TypeList ts = t.is(TypeKind::Union) ? t.items() : TypeList{t};
  const TypeList us = u.is(TypeKind::Union) ? u.items() : TypeList{u};
  TypeList kept;
  for (const Type& m : ts) {
    bool in_u = false;
    for (const Type& x : us) in_u = in_u || x.eq(m);
    if (in_u != exclude) kept.push_back(m);
  }
  if (kept.empty()) return Type::never();
  return make_union(std::move(kept));
}

Resolved<ResolveError> resolve_utility_type(std::string_view name, const TypeList& args, Span span) {
  if (!is_utility_name(name)) {
    std::fputs("internal error: entered unreachable code: is_utility_operator gate is authoritative\n", stderr);
    std::abort();
  }
  std::string n(name);
  std::size_t want = arity(name);
  if (args.size() != want)
    return at(
        "`" + n + "` takes exactly " + std::to_string(want) + " type argument(s), got " + std::to_string(args.size()),
        span);
  bool needs_record = name == "Partial" || name == "Required" || name == "Pick" || name == "Omit";
  if (needs_record && !args[0].is(TypeKind::Record))
    return at("`" + n + "<T>` requires T to be a record type, but got " + args[0].str(), span);
  std::optional<std::vector<std::string>> keys;
  if (name == "Pick" || name == "Omit") {
    keys = closed_string_keys(args[1]);
    if (!keys)
      return at("`" + n +
                    "<T, K>` requires K to be a string literal or a union of string literals (e.g. `\"a\" | "
                    "\"b\"` or `keyof T`), but got " +
                    args[1].str(),
                span);
  }
  if (name == "NonNullable") return non_null(args[0]);
  if (name == "Partial") return map_fields(args[0], [](const Type& f) { return make_union({f, Type::null()}); });
  if (name == "Required") return map_fields(args[0], non_null);
  if (name == "Exclude") return filter_union_members(args[0], args[1], true);
  if (name == "Extract") return filter_union_members(args[0], args[1], false);
  if (name == "Pick") {
    // select_fields would silently skip an unknown key, so Pick looks each one up first and
    // reports the first that is missing. Omit accepts such keys.
    for (const std::string& key : *keys)
      if (!args[0].fields().contains(key)) return not_a_field_error(key, args[0].fields(), span, "Pick");
    return select_fields(args[0], *keys, true);
  }
  if (name == "Omit") return select_fields(args[0], *keys, false);
  if (name == "Record") {
    // String is an open set of keys, so the result is a map. With closed keys it is a record:
    // `Record<"a" | "b", Int32>` has the fields a and b, both Int32.
    if (args[0].is(TypeKind::String)) return Type::map(Type::string(), args[1]);
    if (auto texts = closed_string_keys(args[0])) {
      RecordFields fields;
      for (const std::string& t : *texts) fields.insert_or_assign(t, args[1]);
      return Type::record(std::move(fields));
    }
    return at("`Record<K, V>` requires K to be String or a closed union of string literals, but K resolves to " +
                  args[0].str(),
              span);
  }
  // ReturnType and Parameters are what is left here, since every branch above returns.
  if (!args[0].is(TypeKind::Function))
    return at("`" + n + "<F>` requires F to be a function type, but got " + args[0].str(), span);
  if (name == "ReturnType") return args[0].ret();
  return Type::tuple(args[0].items());
}

ResolveError not_a_field_error(const std::string& key, const RecordFields& fields, Span span,
                               std::string_view context) {
  std::optional<std::string> suggestion;
  std::size_t best = 0;
  std::string list;
  bool first = true;
  for (const auto& [name, type] : fields) {
    if (!first) list += ", ";
    first = false;
    list += name;
    std::size_t d = edit_distance(key, name);
    // The strict comparison lets the earlier field win a tie. With no name within three edits
    // there is no suggestion, and the hint just lists the fields.
    if (d <= 3 && (!suggestion || d < best)) {
      suggestion = name;
      best = d;
    }
  }
  std::string hint =
      suggestion ? "no field \"" + key + "\" \u2014 did you mean \"" + *suggestion + "\"? Available fields: " + list
                 : "available fields: " + list;
  return ResolveError{"`" + std::string(context) + "`: \"" + key + "\" is not a field of the record type", span,
                      std::move(hint)};
}

}  // namespace kiv::check
