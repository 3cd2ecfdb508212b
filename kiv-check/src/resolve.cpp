/*
 * Turns a written type expression into a Type by recursion over its form. resolve_type_expr picks
 * the branch, and the helpers resolve their operands through it again, passing the same Visiting
 * set down so that expansions in progress stay known at every depth. An error is returned as a
 * value and ends the walk at once, except where a function's parameters are read. resolve_type and
 * resolve_type_spanned are the entry points that start with an empty set.
 */
#include "resolve.hpp"

#include <string>

#include "unions.hpp"

namespace kiv::check {

namespace {

using parse::TypeExpr;

std::string str(std::string_view v) { return std::string(v); }

// Tells an error from a Type by the alternative the variant holds; the std::get<Type> calls below
// rely on this test having come first.
template <class E>
bool failed(const Resolved<E>& r) {
  return std::holds_alternative<E>(r);
}

ResolveError at(std::string message, Span span) { return ResolveError{std::move(message), span, std::nullopt}; }

// Named types and substitution report bare text, so the span of the written expression is attached
// here.
Resolved<ResolveError> lift(Resolved<std::string> r, Span span) {
  if (auto* e = std::get_if<std::string>(&r)) return at(std::move(*e), span);
  return std::get<Type>(std::move(r));
}

bool lower_ascii_start(std::string_view name) { return !name.empty() && name[0] >= 'a' && name[0] <= 'z'; }

// The resolved types are appended to `out`; the Null returned on success only means that nothing
// failed. After an error `out` holds the types before the failing one.
Resolved<ResolveError> resolve_list(const parse::List<TypeExpr*>& exprs, const Env& env, Visiting& visiting,
                                    TypeList& out) {
  out.reserve(out.size() + exprs.size());
  for (const TypeExpr* e : exprs) {
    auto r = resolve_type_expr(*e, env, visiting);
    if (failed(r)) return r;
    out.push_back(std::get<Type>(std::move(r)));
  }
  return Type::null();
}

// Resolves every parameter and the result before reporting. An error in the result takes
// precedence over one in a parameter, and among parameters the first is kept.
Resolved<ResolveError> resolve_function(const TypeExpr::Function& f, const Env& env, Visiting& visiting) {
  TypeList params;
  std::optional<ResolveError> first_param_error;
  for (const TypeExpr* p : f.params) {
    auto r = resolve_type_expr(*p, env, visiting);
    if (auto* e = std::get_if<ResolveError>(&r)) {
      if (!first_param_error) first_param_error = *e;
    } else {
      params.push_back(std::get<Type>(std::move(r)));
    }
  }
  auto ret = resolve_type_expr(*f.result, env, visiting);
  // Checked ahead of the parameter error, which gives the result's error its precedence.
  if (failed(ret)) return ret;
  if (first_param_error) return *first_param_error;
  return function_type(std::move(params), std::get<Type>(std::move(ret)));
}

Resolved<ResolveError> resolve_record(const TypeExpr::Record& r, const Env& env, Visiting& visiting) {
  RecordFields fields;
  fields.reserve(r.fields.size());
  for (const parse::TypeRecordField& f : r.fields) {
    auto t = resolve_type_expr(*f.ty, env, visiting);
    if (failed(t)) return t;
    // A key written twice keeps the type written last.
    fields.insert_or_assign(str(f.key), std::get<Type>(std::move(t)));
  }
  return Type::record(std::move(fields));
}

// Merges the fields of all operands into one unnamed record. A field that several operands share
// must have equal types: { "a": Int32 } & { "a": Int32, "b": String } gives two fields, while "a"
// as Int32 and as String is an error.
Resolved<ResolveError> resolve_intersection(const TypeExpr::Intersection& x, const Env& env, Visiting& visiting) {
  RecordFields merged;
  for (const TypeExpr* operand : x.members) {
    auto r = resolve_type_expr(*operand, env, visiting);
    if (failed(r)) return r;
    const Type& t = std::get<Type>(r);
    if (!t.is(TypeKind::Record))
      return at("intersection `&` is only valid between record types; operand `" + t.str() + "` is not a record",
                x.span);
    for (const auto& [name, field] : t.fields()) {
      const Type* present = merged.find(name);
      if (!present) {
        merged.insert_or_assign(name, field);
      } else if (!present->eq(field)) {
        return at("intersection type has conflicting field \"" + name + "\": " + present->str() + " vs " + field.str(),
                  x.span);
      }
    }
  }
  return Type::record(std::move(merged));
}

// The keys of a record become a union of string literals, so { "a": Int32, "b": String } gives "a"
// | "b". A map yields its key type as it stands.
Resolved<ResolveError> resolve_keyof(const TypeExpr::KeyOf& k, const Env& env, Visiting& visiting) {
  auto r = resolve_type_expr(*k.operand, env, visiting);
  if (failed(r)) return r;
  const Type& t = std::get<Type>(r);
  if (t.is(TypeKind::Record)) {
    // A record without fields has no key at all, which Never expresses; the union is built only
    // from at least one member.
    if (t.fields().empty()) return Type::never();
    TypeList keys;
    for (const auto& entry : t.fields()) keys.push_back(Type::string_literal(entry.first));
    return make_union(std::move(keys));
  }
  if (t.is(TypeKind::Map)) return t.key();
  return at("`keyof` requires a record type, but got " + t.str(), k.span);
}

// Object and index are both resolved before either is checked for its form, so an error inside the
// index is reported ahead of a complaint that the object is no record.
Resolved<ResolveError> resolve_indexed_access(const TypeExpr::IndexedAccess& a, const Env& env, Visiting& visiting) {
  auto obj = resolve_type_expr(*a.object, env, visiting);
  if (failed(obj)) return obj;
  const Type& record = std::get<Type>(obj);
  auto idx = resolve_type_expr(*a.index, env, visiting);
  if (failed(idx)) return idx;
  const Type& index = std::get<Type>(idx);
  if (!record.is(TypeKind::Record))
    return at("indexed-access type `T[K]` requires T to be a record, but got " + record.str(), a.span);
  auto keys = closed_string_keys(index);
  if (!keys)
    return at("indexed-access key must be a string literal or a union of string literals, but got " + index.str(),
              a.span);
  // One type is collected for each key. On { "a": Int32, "b": String } the index "a" | "b" hands
  // Int32 and String to make_union, and the first key without a field ends the lookup with an
  // error.
  TypeList types;
  for (const std::string& key : *keys) {
    const Type* field = record.fields().find(key);
    if (!field) return not_a_field_error(key, record.fields(), a.span, "indexed access");
    types.push_back(*field);
  }
  return make_union(std::move(types));
}

bool is_integer_key_name(const Type& t) { return t.is_integer(); }

// The key type decides the result: String, an integer type or a generic parameter gives a map,
// while a closed set of literals gives a record with one field per literal.
Resolved<ResolveError> resolve_index_signature(const TypeExpr::IndexSignature& s, const Env& env, Visiting& visiting) {
  auto k = resolve_type_expr(*s.key, env, visiting);
  if (auto* e = std::get_if<ResolveError>(&k)) {
    // Message and span are carried over but any hint is dropped; the one set below is specific to
    // this syntax.
    ResolveError out{e->message, e->span, std::nullopt};
    const auto* named = s.key->as<TypeExpr::Named>();
    // The hint depends on the wording "Unknown type" in the message, so a change to that text must
    // be matched here. The lowercase start separates a likely field name from a mistyped type
    // name.
    if (out.message.find("Unknown type") != std::string::npos && named && lower_ascii_start(named->name)) {
      std::string n = str(named->name);
      out.hint = "record field keys must be quoted \u2014 write \"" + n + "\": T. A bare `" + n +
                 ": T` is parsed as a `{ KeyType: ValueType }` map/index-signature, so `" + n +
                 "` is read as a type name.";
    }
    return out;
  }
  const Type& key = std::get<Type>(k);
  // The value is resolved before the key's kind is judged, so an error in the value comes first.
  auto v = resolve_type_expr(*s.value, env, visiting);
  if (failed(v)) return v;
  const Type& value = std::get<Type>(v);
  if (key.is(TypeKind::String) || is_integer_key_name(key)) return Type::map(key, value);
  // Integer keys become field names in decimal: 1 | 2 with value String gives { "1": String, "2":
  // String }.
  if (auto ints = closed_integer_keys(key)) {
    RecordFields fields;
    for (int64_t i : *ints) fields.insert_or_assign(std::to_string(i), value);
    return Type::record(std::move(fields));
  }
  if (auto texts = closed_string_keys(key)) {
    RecordFields fields;
    for (const std::string& t : *texts) fields.insert_or_assign(t, value);
    return Type::record(std::move(fields));
  }
  // A declared type parameter has no concrete key type yet, so the map is built over the variable.
  // Ids below kFirstGenericParamId and AnyVal are refused.
  if (key.is(TypeKind::TypeVar) && key.var_id() >= kFirstGenericParamId && !key.is_any_val())
    return Type::map(key, value);
  return at(
      "Index-signature key type must be String, an integer type, or a union of string literals, but it "
      "resolves to " +
          key.str(),
      s.span);
}

// Arguments are resolved before the name is looked at, so an error in an argument is reported
// ahead of an unknown generic name.
Resolved<ResolveError> resolve_generic(const TypeExpr::Generic& g, const Env& env, Visiting& visiting) {
  TypeList args;
  auto r = resolve_list(g.args, env, visiting, args);
  if (failed(r)) return r;
  std::string name = str(g.name);
  // A declaration in the environment takes precedence over a utility type of the same name.
  if (is_utility_name(name) && !env.lookup_type_decl(name)) return resolve_utility_type(name, args, g.span);
  // These four names are handled before the declarations are consulted, so a declared type of the
  // same name is not reached from here.
  if (name == "Iterator" || name == "Shared" || name == "Stream" || name == "Promise") {
    if (args.size() != 1) return at(name + " takes exactly 1 type argument", g.span);
    if (name == "Iterator") return Type::iterator(args[0]);
    if (name == "Shared") return Type::shared(args[0]);
    if (name == "Stream") return Type::stream(args[0]);
    return Type::promise(args[0]);
  }
  const TypeDeclEntry* decl = env.lookup_type_decl(name);
  if (!decl) return at("Unknown generic type '" + name + "'", g.span);
  // The counts must agree before substitution pairs parameters with arguments.
  if (decl->type_params.size() != args.size())
    return at("Type '" + name + "' expects " + std::to_string(decl->type_params.size()) + " argument(s), got " +
                  std::to_string(args.size()),
              g.span);
  return lift(substitute_type_params(decl->ty, decl->type_params, args, env, visiting), g.span);
}

}  // namespace

// Tries the syntax forms one after another. The last line dereferences the Generic without a test,
// so a new form of TypeExpr needs its branch above it.
Resolved<ResolveError> resolve_type_expr(const TypeExpr& expr, const Env& env, Visiting& visiting) {
  if (auto* named = expr.as<TypeExpr::Named>())
    return lift(resolve_named_type(named->name, env, visiting), named->span);
  if (auto* lit = expr.as<TypeExpr::IntLiteral>()) return Type::int_literal(lit->value);
  if (auto* lit = expr.as<TypeExpr::StringLiteral>()) return Type::string_literal(str(lit->text));
  if (auto* arr = expr.as<TypeExpr::Array>()) {
    auto r = resolve_type_expr(*arr->element, env, visiting);
    if (failed(r)) return r;
    return Type::array(std::get<Type>(std::move(r)));
  }
  if (auto* tup = expr.as<TypeExpr::Tuple>()) {
    TypeList elems;
    auto r = resolve_list(tup->elements, env, visiting, elems);
    if (failed(r)) return r;
    return Type::tuple(std::move(elems));
  }
  if (auto* u = expr.as<TypeExpr::Union>()) {
    TypeList members;
    auto r = resolve_list(u->members, env, visiting, members);
    if (failed(r)) return r;
    return make_union(std::move(members));
  }
  if (auto* f = expr.as<TypeExpr::Function>()) return resolve_function(*f, env, visiting);
  if (auto* rec = expr.as<TypeExpr::Record>()) return resolve_record(*rec, env, visiting);
  if (auto* x = expr.as<TypeExpr::Intersection>()) return resolve_intersection(*x, env, visiting);
  if (auto* k = expr.as<TypeExpr::KeyOf>()) return resolve_keyof(*k, env, visiting);
  if (auto* a = expr.as<TypeExpr::IndexedAccess>()) return resolve_indexed_access(*a, env, visiting);
  if (auto* s = expr.as<TypeExpr::IndexSignature>()) return resolve_index_signature(*s, env, visiting);
  return resolve_generic(*expr.as<TypeExpr::Generic>(), env, visiting);
}

Resolved<std::string> resolve_type(const TypeExpr& expr, const Env& env) {
  Visiting visiting;
  auto r = resolve_type_expr(expr, env, visiting);
  if (auto* e = std::get_if<ResolveError>(&r)) return std::move(e->message);
  return std::get<Type>(std::move(r));
}

// Keeps the whole error, with its span and hint, where resolve_type hands back only the message.
Resolved<ResolveError> resolve_type_spanned(const TypeExpr& expr, const Env& env) {
  Visiting visiting;
  return resolve_type_expr(expr, env, visiting);
}

// The literal texts when the type is one string literal or a non-empty union of nothing else. A
// single other member gives nullopt, so callers never work with part of the keys.
std::optional<std::vector<std::string>> closed_string_keys(const Type& t) {
  if (t.is(TypeKind::StringLiteral)) return std::vector<std::string>{t.text()};
  if (!t.is(TypeKind::Union) || t.items().empty()) return std::nullopt;
  std::vector<std::string> out;
  for (const Type& m : t.items()) {
    if (!m.is(TypeKind::StringLiteral)) return std::nullopt;
    out.push_back(m.text());
  }
  return out;
}

// The same rule for integer literals; a union that mixes integers and strings is closed under
// neither function.
std::optional<std::vector<int64_t>> closed_integer_keys(const Type& t) {
  if (t.is(TypeKind::IntLiteral)) return std::vector<int64_t>{t.int_value()};
  if (!t.is(TypeKind::Union) || t.items().empty()) return std::nullopt;
  std::vector<int64_t> out;
  for (const Type& m : t.items()) {
    if (!m.is(TypeKind::IntLiteral)) return std::nullopt;
    out.push_back(m.int_value());
  }
  return out;
}

}  // namespace kiv::check
