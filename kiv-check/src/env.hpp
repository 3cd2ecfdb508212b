#pragma once

// The checker's symbol table: lexical scopes of value bindings, the table of
// declared type names, and the counters for binding ids and fresh variables.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kiv/check/ordered_map.hpp"
#include "kiv/check/types.hpp"
#include "kiv/common/span.hpp"

namespace kiv::check {

// A second or later function declaration of one name in one scope.
struct Overload {
  Type ty;
  std::optional<Span> decl_span;
  uint64_t id = 0;
};

struct Binding {
  std::vector<Overload> members;
  Type ty;
  // Set only on a narrowing shadow: the variable's type before any narrowing.
  std::optional<Type> original;
  std::optional<Span> decl_span;
  uint64_t id = 0;
  bool mutable_ = false;
};

using Scope = OrderedMap<Binding>;

struct DefineOverloadResult {
  uint64_t id = 0;
  bool duplicate = false;
};

class Env {
 public:
  Env();

  void push_scope();
  void pop_scope();
  std::size_t scope_count() const { return scopes.size(); }
  // Drops every scope beyond the first `count`.
  void truncate_scopes(std::size_t count);

  const Binding* lookup(std::string_view name) const;
  // The index counts from the outermost scope (0).
  std::optional<std::pair<std::size_t, const Binding*>> lookup_with_depth(std::string_view name) const;
  std::optional<Type> lookup_type(std::string_view name) const;
  bool has_members(std::string_view name) const;
  // The binding's own (type, id) first, then each overload in order.
  std::vector<std::pair<Type, uint64_t>> binding_members(std::string_view name) const;
  // Narrowing lives in shadow bindings, so an assignment has nothing to clear here.
  void clear_narrowing(std::string_view name);

  uint64_t define(std::string_view name, Type ty, bool is_mutable, std::optional<Span> decl_span);
  void define_narrowed(std::string_view name, Type narrowed, uint64_t id, bool is_mutable, Type original);
  void redefine(std::string_view name, Type ty, uint64_t id, bool is_mutable);
  DefineOverloadResult define_overload(std::string_view name, Type ty, std::optional<Span> decl_span);
  void update_type(std::string_view name, Type ty);
  void update_type_by_id(uint64_t id, Type ty);

  // The entry's position in declared_types.
  std::size_t define_type_decl(std::string_view name, TypeParamNames type_params, Type ty);
  // A type parameter's entry comes first, then the declared types.
  const TypeDeclEntry* lookup_type_decl(std::string_view name) const;

  // Type parameters of the declaration or signature being resolved. They hide
  // declared types of their names until they are popped, and they never enter
  // declared_types, so defining them costs no change to that large table.
  // `name` must outlive the parameter: it is a name of the checked program.
  void push_type_param(std::string_view name, Type ty);
  void pop_type_params(std::size_t count);

  // A TypeVar with the next fresh id.
  Type fresh_type_var();

  // Every bound name, scope by scope from the outermost inwards, each in definition order.
  std::vector<std::string> all_names() const;

  std::vector<Scope> scopes;
  OrderedMap<TypeDeclEntry> declared_types;
  uint64_t next_binding_id = 0;
  uint32_t next_type_var = 0;

 private:
  Scope& innermost();
  std::optional<Span> declaration_of(std::string_view name, uint64_t id) const;
  Binding* lookup_mut(std::string_view name);
  bool update_by_name(const std::string& name, uint64_t id, Type& ty);

  void remember_name(uint64_t id, std::string_view name);

  // Lets an update by id look the binding up by name instead of walking every
  // scope. Ids count up from 0, so the id is the position: no node per binding.
  std::vector<std::string> names_of_ids_;

  struct TypeParam {
    std::string_view name;
    TypeDeclEntry entry;
  };
  // Newest last; a few at a time, and the room stays for the next declaration.
  std::vector<TypeParam> type_params_;
};

}  // namespace kiv::check
