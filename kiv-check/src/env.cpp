/*
 * Implements the symbol table as a stack of scopes, innermost last: lookups walk from the inside
 * out, and definitions go into the innermost scope. Each new declaration takes the next id from
 * one counter, and names_of_ids_ leads from an id back to its name so that a type can later be
 * updated by id. Shadows made by narrowing or redefinition reuse the id of the variable they
 * cover. Type parameters sit on a separate stack that is searched before the declared types.
 */
#include "env.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kiv::check {

// Opens the outermost scope, so a fresh Env can take definitions at once.
Env::Env() { scopes.emplace_back(); }

void Env::push_scope() { scopes.emplace_back(); }

void Env::pop_scope() {
  if (!scopes.empty()) scopes.pop_back();
}

void Env::truncate_scopes(std::size_t count) {
  // The test keeps resize from growing the stack: with 3 scopes, a count of 5 changes nothing and
  // a count of 1 leaves the outermost. A count of 0 leaves none, and the next definition would
  // abort.
  if (scopes.size() > count) scopes.resize(count);
}

Scope& Env::innermost() {
  if (scopes.empty()) {
    std::fputs("internal error: entered unreachable code: binding defined with no scope open\n", stderr);
    std::abort();
  }
  return scopes.back();
}

// The pointer refers into the scope that holds the binding, so it must not be used after that
// scope is popped.
const Binding* Env::lookup(std::string_view name) const {
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
    if (const Binding* b = it->find(name)) return b;
  return nullptr;
}

Binding* Env::lookup_mut(std::string_view name) {
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
    if (Binding* b = it->find(name)) return b;
  return nullptr;
}

std::optional<std::pair<std::size_t, const Binding*>> Env::lookup_with_depth(std::string_view name) const {
  // The index is unsigned, so it is tested before it is decremented; the loop visits size - 1 down
  // to 0 and ends without wrapping.
  for (std::size_t i = scopes.size(); i-- > 0;)
    if (const Binding* b = scopes[i].find(name)) return std::make_pair(i, b);
  return std::nullopt;
}

std::optional<Type> Env::lookup_type(std::string_view name) const {
  if (const Binding* b = lookup(name)) return b->ty;
  return std::nullopt;
}

bool Env::has_members(std::string_view name) const {
  const Binding* b = lookup(name);
  // Only the nearest binding counts. A narrowing shadow has no members, so it hides the overloads
  // of the binding it covers.
  return b && !b->members.empty();
}

std::vector<std::pair<Type, uint64_t>> Env::binding_members(std::string_view name) const {
  std::vector<std::pair<Type, uint64_t>> out;
  const Binding* b = lookup(name);
  if (!b) return out;
  out.emplace_back(b->ty, b->id);
  for (const Overload& o : b->members) out.emplace_back(o.ty, o.id);
  return out;
}

void Env::clear_narrowing(std::string_view) {}

uint64_t Env::define(std::string_view name, Type ty, bool is_mutable, std::optional<Span> decl_span) {
  Scope& scope = innermost();
  uint64_t id = next_binding_id++;
  remember_name(id, name);
  // Replaces a binding of the same name in this scope together with its overloads. The new one has
  // its own id.
  scope.insert_or_assign(std::string(name), Binding{{}, std::move(ty), std::nullopt, decl_span, id, is_mutable});
  return id;
}

// A shadow of a binding (narrowed, or restored after an assignment) keeps the span it
// was declared at, so the uses it covers still name their declaration.
std::optional<Span> Env::declaration_of(std::string_view name, uint64_t id) const {
  const Binding* b = lookup(name);
  return b && b->id == id ? b->decl_span : std::nullopt;
}

void Env::define_narrowed(std::string_view name, Type narrowed, uint64_t id, bool is_mutable, Type original) {
  // Read before the insert, which may overwrite the very binding the span comes from.
  std::optional<Span> decl_span = declaration_of(name, id);
  innermost().insert_or_assign(std::string(name),
                               Binding{{}, std::move(narrowed), std::move(original), decl_span, id, is_mutable});
}

void Env::redefine(std::string_view name, Type ty, uint64_t id, bool is_mutable) {
  std::optional<Span> decl_span = declaration_of(name, id);
  // Without an original type the shadow counts as not narrowed, while the id still marks it as the
  // same variable.
  innermost().insert_or_assign(std::string(name), Binding{{}, std::move(ty), std::nullopt, decl_span, id, is_mutable});
}

namespace {

const TypeList kNoParams;

const TypeList& params_of(const Type& t) { return t.is(TypeKind::Function) ? t.items() : kNoParams; }

// Uses exact type equality, position by position; two empty lists are equal.
bool same_params(const TypeList& a, const TypeList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!a[i].eq(b[i])) return false;
  return true;
}

}  // namespace

DefineOverloadResult Env::define_overload(std::string_view name, Type ty, std::optional<Span> decl_span) {
  Scope& scope = innermost();
  uint64_t id = next_binding_id++;
  remember_name(id, name);
  Binding* existing = scope.find(name);
  // Only a function in this same scope gains an overload. A function of that name further out is
  // shadowed, and a non-function here is replaced.
  if (existing && existing->ty.is(TypeKind::Function)) {
    const TypeList& params = params_of(ty);
    // `params` refers into `ty`, so the comparisons must finish before `ty` is moved into the new
    // member.
    bool duplicate = same_params(params_of(existing->ty), params);
    for (const Overload& o : existing->members) duplicate = duplicate || same_params(params_of(o.ty), params);
    // Added even when it is a duplicate, leaving the decision to the caller. After f(Int32) and
    // f(String), another f(Int32) still gets an id, with duplicate set to true.
    existing->members.push_back(Overload{std::move(ty), decl_span, id});
    return {id, duplicate};
  }
  scope.insert_or_assign(std::string(name), Binding{{}, std::move(ty), std::nullopt, decl_span, id, false});
  return {id, false};
}

void Env::update_type(std::string_view name, Type ty) {
  if (Binding* b = lookup_mut(name)) b->ty = std::move(ty);
}

// `ty` is moved from only on success, so the caller can still use it after a false result. The
// search stops at the innermost holder of the id.
bool Env::update_by_name(const std::string& name, uint64_t id, Type& ty) {
  for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
    Binding* b = scope->find(name);
    // A binding with this name but another id is a shadow, so the walk goes on outwards past it.
    if (!b) continue;
    if (b->id == id) {
      b->ty = std::move(ty);
      return true;
    }
    for (Overload& o : b->members)
      if (o.id == id) {
        o.ty = std::move(ty);
        return true;
      }
  }
  return false;
}

void Env::remember_name(uint64_t id, std::string_view name) {
  if (names_of_ids_.size() <= id) names_of_ids_.resize(id + 1);
  names_of_ids_[id] = name;
}

void Env::update_type_by_id(uint64_t id, Type ty) {
  if (id < names_of_ids_.size() && update_by_name(names_of_ids_[id], id, ty)) return;
  // The slow path, for when the id has no recorded name or the lookup by that name finds nothing.
  // An id that is nowhere in the scopes changes nothing.
  for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
    for (auto& [name, binding] : *scope) {
      if (binding.id == id) {
        binding.ty = std::move(ty);
        return;
      }
      for (Overload& o : binding.members) {
        if (o.id == id) {
          o.ty = std::move(ty);
          return;
        }
      }
    }
  }
}

std::size_t Env::define_type_decl(std::string_view name, TypeParamNames type_params, Type ty) {
  return declared_types.insert_or_assign(std::string(name), TypeDeclEntry{std::move(type_params), std::move(ty)});
}

const TypeDeclEntry* Env::lookup_type_decl(std::string_view name) const {
  // Newest first, so an inner type parameter hides an outer one of the same name.
  for (auto it = type_params_.rbegin(); it != type_params_.rend(); ++it)
    if (it->name == name) return &it->entry;
  return declared_types.find(name);
}

void Env::push_type_param(std::string_view name, Type ty) { type_params_.push_back({name, {{}, std::move(ty)}}); }

void Env::pop_type_params(std::size_t count) {
  // The count is capped because the subtraction is unsigned: popping 3 of 2 leaves 0 instead of
  // wrapping to a huge size.
  type_params_.resize(type_params_.size() - std::min(count, type_params_.size()));
}

Type Env::fresh_type_var() { return Type::type_var(next_type_var++); }

// A name bound in two scopes appears twice.
std::vector<std::string> Env::all_names() const {
  std::vector<std::string> out;
  for (const Scope& scope : scopes)
    for (const auto& entry : scope) out.push_back(entry.first);
  return out;
}

}  // namespace kiv::check
