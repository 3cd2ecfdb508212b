#pragma once

// Written type expressions to Types: structural forms, named types and
// declared aliases, generic applications and the utility types.

#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "env.hpp"
#include "kiv/check/types.hpp"
#include "kiv/common/span.hpp"
#include "kiv/parse/syntax.hpp"

namespace kiv::check {

struct ResolveError {
  std::string message;
  Span span;
  std::optional<std::string> hint;

  friend bool operator==(const ResolveError&, const ResolveError&) = default;
};

// Names of declared types whose expansion is in progress.
using Visiting = std::unordered_set<std::string>;

template <class E>
using Resolved = std::variant<Type, E>;

// Only the message of an error is kept.
Resolved<std::string> resolve_type(const parse::TypeExpr& expr, const Env& env);
Resolved<ResolveError> resolve_type_spanned(const parse::TypeExpr& expr, const Env& env);
Resolved<ResolveError> resolve_type_expr(const parse::TypeExpr& expr, const Env& env, Visiting& visiting);

std::optional<std::vector<std::string>> closed_string_keys(const Type& t);
std::optional<std::vector<int64_t>> closed_integer_keys(const Type& t);

Resolved<std::string> resolve_named_type(const std::string& name, const Env& env, Visiting& visiting);
Resolved<std::string> resolve_aliases(const Type& t, const Env& env, Visiting& visiting);
Resolved<std::string> substitute_type_params(const Type& body, const std::vector<std::string>& params,
                                             const TypeList& args, const Env& env, Visiting& visiting);

bool is_utility_name(std::string_view name);
Resolved<ResolveError> resolve_utility_type(std::string_view name, const TypeList& args, Span span);
Type filter_union_members(const Type& t, const Type& u, bool exclude);

// The error for a key that names no field of a record type.
ResolveError not_a_field_error(const std::string& key, const RecordFields& fields, Span span,
                               std::string_view context);

}  // namespace kiv::check
