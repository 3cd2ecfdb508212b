#include <algorithm>
#include <array>
#include <string_view>

#include "resolve.hpp"
#include "unions.hpp"

namespace kiv::check {

namespace {

// A chain of declarations expanding each other deeper than this is refused
// rather than followed, so no input makes resolution recurse without bound.
constexpr std::size_t kMaxNestedDeclarations = 512;

const char* const kNumberMessage =
    "`Number` is a parameter constraint, not a value type; it is only valid on a function parameter or return "
    "(e.g. `(x: Number) => \u2026`). Annotate this binding with a concrete numeric family such as `Int32` or "
    "`Float64`.";

std::optional<Type> builtin_named_type(std::string_view name) {
  struct Plain {
    std::string_view name;
    TypeKind kind;
  };
  static constexpr std::array<Plain, 14> kPlain = {{
      {"Null", TypeKind::Null},
      {"Boolean", TypeKind::Boolean},
      {"Int8", TypeKind::Int8},
      {"Int16", TypeKind::Int16},
      {"Int32", TypeKind::Int32},
      {"Int64", TypeKind::Int64},
      {"Ptr", TypeKind::Int64},
      {"UInt8", TypeKind::UInt8},
      {"UInt16", TypeKind::UInt16},
      {"UInt32", TypeKind::UInt32},
      {"UInt64", TypeKind::UInt64},
      {"Float32", TypeKind::Float32},
      {"Float64", TypeKind::Float64},
      {"String", TypeKind::String},
  }};
  for (const Plain& p : kPlain)
    if (p.name == name) return Type::plain(p.kind);
  if (name == "AnyVal") return Type::any_val();
  if (name == "Error") return error_type();
  if (name == "Regex" || name == "BigInt" || name == "Decimal" || name == "TarEntry")
    return Type::opaque(std::string(name));
  if (name == "Function") return function_type({Type::any_val()}, Type::any_val());
  if (name == "Iterator") return Type::iterator(Type::any_val());
  if (name == "Shared") return Type::shared(Type::any_val());
  if (name == "Stream") return Type::stream(Type::any_val());
  if (name == "Promise") return Type::promise(Type::any_val());
  return std::nullopt;
}

using Result = Resolved<std::string>;

bool failed(const Result& r) { return std::holds_alternative<std::string>(r); }

bool same_node(const Type& a, const Type& b) { return a.node() == b.node(); }

// Walks the parts in order; `out` is filled only from the first part the walk
// changes on (with every part before it), so an unchanged list allocates nothing.
template <class Walk>
std::optional<std::string> walk_parts(const TypeList& parts, Walk& walk, std::optional<TypeList>& out) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    Result r = walk(parts[i]);
    if (auto* e = std::get_if<std::string>(&r)) return *e;
    Type part = std::get<Type>(std::move(r));
    if (!out && !same_node(part, parts[i])) out.emplace(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(i));
    if (out) out->push_back(std::move(part));
  }
  return std::nullopt;
}

// Rebuilds a type part by part with `walk`; records come back unnamed with
// `declared` as `record_declared` gives it, maps keep their names. A type that
// the walk leaves as it was is returned itself rather than copied, so an
// instantiation shares whatever it does not change: nested declarations do
// not multiply their nodes at every level.
template <class Walk, class RecordFlag>
Result rebuild(const Type& t, Walk walk, RecordFlag record_declared) {
  switch (t.kind()) {
    case TypeKind::Array:
    case TypeKind::Iterator:
    case TypeKind::Shared:
    case TypeKind::Stream:
    case TypeKind::Promise: {
      Result r = walk(t.inner());
      if (failed(r)) return r;
      Type inner = std::get<Type>(std::move(r));
      if (same_node(inner, t.inner())) return t;
      switch (t.kind()) {
        case TypeKind::Array: return Type::array(inner);
        case TypeKind::Iterator: return Type::iterator(inner);
        case TypeKind::Shared: return Type::shared(inner);
        case TypeKind::Stream: return Type::stream(inner);
        default: return Type::promise(inner);
      }
    }
    case TypeKind::Tuple:
    case TypeKind::Union: {
      std::optional<TypeList> out;
      if (auto e = walk_parts(t.items(), walk, out)) return *e;
      if (!out) return t;
      // Unions are rebuilt in place, not normalised again.
      return t.is(TypeKind::Tuple) ? Type::tuple(std::move(*out)) : Type::union_of(std::move(*out));
    }
    case TypeKind::Record: {
      std::optional<RecordFields> fields;
      const RecordFields& old = t.fields();
      for (std::size_t i = 0; i < old.size(); ++i) {
        Result r = walk(old.at(i).second);
        if (failed(r)) return r;
        Type part = std::get<Type>(std::move(r));
        if (!fields && !same_node(part, old.at(i).second)) {
          fields.emplace();
          for (std::size_t j = 0; j < i; ++j) fields->insert_or_assign(old.at(j).first, old.at(j).second);
        }
        if (fields) fields->insert_or_assign(old.at(i).first, std::move(part));
      }
      if (!fields && !t.name() && record_declared(t) == t.declared()) return t;
      return Type::record(fields ? std::move(*fields) : old, std::nullopt, record_declared(t), t.sealed());
    }
    case TypeKind::Map: {
      Result k = walk(t.key());
      if (failed(k)) return k;
      Result v = walk(t.value());
      if (failed(v)) return v;
      if (same_node(std::get<Type>(k), t.key()) && same_node(std::get<Type>(v), t.value())) return t;
      return Type::map(std::get<Type>(std::move(k)), std::get<Type>(std::move(v)), t.name());
    }
    case TypeKind::Function: {
      std::optional<TypeList> params;
      if (auto e = walk_parts(t.items(), walk, params)) return *e;
      Result r = walk(t.ret());
      if (failed(r)) return r;
      if (!params && same_node(std::get<Type>(r), t.ret())) return t;
      return Type::function(params ? std::move(*params) : t.items(), std::get<Type>(std::move(r)), t.type_params(),
                            t.required());
    }
    default: return t;
  }
}

// Parameter names are a letter or two: compared inline rather than by a library call.
bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// An argument that is an alias of the parameter's own name keeps the body's node.
Type same_alias_or(const Type& alias, const Type& arg) {
  return arg.is(TypeKind::Alias) && same_text(arg.text(), alias.text()) ? alias : arg;
}

// A body that is the alias of its own name: a type parameter, or a
// declaration not resolved yet.
bool stands_for_itself(const Type& body, std::string_view name) {
  return body.is(TypeKind::Alias) && same_text(body.text(), name);
}

// `self`, when given, is an Alias node of `name`: a name under expansion stays that node.
Result resolve_name(std::string_view name, const Type* self, const Env& env, Visiting& visiting) {
  if (auto builtin = builtin_named_type(name)) return *builtin;
  if (visiting.count(name)) return self ? *self : Type::alias(std::string(name));
  if (const TypeDeclEntry* decl = env.lookup_type_decl(name)) {
    if (!decl->type_params.empty())
      return "Type '" + std::string(name) + "' requires " + std::to_string(decl->type_params.size()) +
             " type argument(s)";
    if (visiting.size() >= kMaxNestedDeclarations)
      return "Type '" + std::string(name) + "' nests declared types too deeply";
    // Expanding it would find its own name under expansion and give the body back.
    if (stands_for_itself(decl->ty, name)) return decl->ty;
    visiting.insert(name);
    Type body = decl->ty;
    Result r = resolve_aliases(body, env, visiting);
    if (failed(r)) return r;
    visiting.erase(name);
    return with_type_name(std::get<Type>(std::move(r)), std::string(name));
  }
  if (name == "Number") return std::string(kNumberMessage);
  return "Unknown type '" + std::string(name) + "'";
}

}  // namespace

Resolved<std::string> resolve_named_type(std::string_view name, const Env& env, Visiting& visiting) {
  return resolve_name(name, nullptr, env, visiting);
}

Resolved<std::string> resolve_aliases(const Type& t, const Env& env, Visiting& visiting) {
  if (t.is(TypeKind::Alias)) return resolve_name(t.text(), &t, env, visiting);
  return rebuild(
      t, [&](const Type& part) { return resolve_aliases(part, env, visiting); }, [](const Type&) { return true; });
}

bool names_declaration(const Type& t, const DeclarationOf& declaration_of) {
  auto names = [&](const Type& part) { return names_declaration(part, declaration_of); };
  auto any = [&](const TypeList& parts) { return std::any_of(parts.begin(), parts.end(), names); };
  switch (t.kind()) {
    case TypeKind::Alias: return declaration_of(t.text()) != nullptr;
    case TypeKind::Array:
    case TypeKind::Iterator:
    case TypeKind::Shared:
    case TypeKind::Stream:
    case TypeKind::Promise: return names(t.inner());
    case TypeKind::Tuple:
    case TypeKind::Union: return any(t.items());
    case TypeKind::Record:
      for (const auto& [key, field] : t.fields())
        if (names(field)) return true;
      return false;
    case TypeKind::Map: return names(t.key()) || names(t.value());
    case TypeKind::Function: return any(t.items()) || names(t.ret());
    default: return false;
  }
}

Type expand_declarations(const Type& t, const DeclarationOf& declaration_of, Visiting& visiting) {
  if (t.is(TypeKind::Alias)) {
    const TypeDeclEntry* decl = visiting.count(t.text()) ? nullptr : declaration_of(t.text());
    if (!decl || !decl->type_params.empty() || visiting.size() >= kMaxNestedDeclarations) return t;
    visiting.insert(t.text());
    Type body = expand_declarations(decl->ty, declaration_of, visiting);
    visiting.erase(t.text());
    return with_type_name(std::move(body), std::string(t.text()));
  }
  Result r = rebuild(
      t, [&](const Type& part) -> Result { return expand_declarations(part, declaration_of, visiting); },
      [](const Type& record) { return record.declared(); });
  return std::get<Type>(std::move(r));
}

namespace {

// The argument given for the parameter named `name`, or null when none is.
const Type* argument_for(std::string_view name, const TypeParamNames& params, const TypeList& args) {
  const std::vector<std::string>& names = params.names();
  for (std::size_t i = 0; i < names.size() && i < args.size(); ++i)
    if (same_text(names[i], name)) return &args[i];
  return nullptr;
}

// Whether substituting gives `t` back unchanged: each alias in it is a
// parameter whose argument is an alias of its own name, and no record in it
// is named. A declaration that passes its own parameters on to the one it
// names (`G<T, U>` inside `type H<T, U>`) is such a case, and its body nests
// every declaration of the chain: this read-only walk costs a fraction of the
// rebuilding one, which makes a result and counts handles at every node.
bool substitution_keeps(const Type& t, const TypeParamNames& params, const TypeList& args) {
  auto keeps = [&](const Type& part) { return substitution_keeps(part, params, args); };
  auto all_keep = [&](const TypeList& parts) { return std::all_of(parts.begin(), parts.end(), keeps); };
  switch (t.kind()) {
    case TypeKind::Alias: {
      const Type* arg = argument_for(t.text(), params, args);
      return arg && arg->is(TypeKind::Alias) && same_text(arg->text(), t.text());
    }
    case TypeKind::Array:
    case TypeKind::Iterator:
    case TypeKind::Shared:
    case TypeKind::Stream:
    case TypeKind::Promise: return keeps(t.inner());
    case TypeKind::Tuple:
    case TypeKind::Union: return all_keep(t.items());
    case TypeKind::Record:
      if (t.name()) return false;
      for (const auto& [key, field] : t.fields())
        if (!keeps(field)) return false;
      return true;
    case TypeKind::Map: return keeps(t.key()) && keeps(t.value());
    case TypeKind::Function: return all_keep(t.items()) && keeps(t.ret());
    default: return true;
  }
}

Resolved<std::string> substitute_walk(const Type& body, const TypeParamNames& params, const TypeList& args,
                                      const Env& env, Visiting& visiting) {
  if (body.is(TypeKind::Alias)) {
    if (const Type* arg = argument_for(body.text(), params, args)) return same_alias_or(body, *arg);
    return resolve_name(body.text(), &body, env, visiting);
  }
  return rebuild(
      body, [&](const Type& part) { return substitute_walk(part, params, args, env, visiting); },
      [](const Type& record) { return record.declared(); });
}

}  // namespace

Resolved<std::string> substitute_type_params(const Type& body, const TypeParamNames& params, const TypeList& args,
                                             const Env& env, Visiting& visiting) {
  if (substitution_keeps(body, params, args)) return body;
  return substitute_walk(body, params, args, env, visiting);
}

}  // namespace kiv::check
