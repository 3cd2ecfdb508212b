#pragma once

// Written type expressions to Types: structural forms, named types and
// declared aliases, generic applications and the utility types.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "env.hpp"
#include "inline_list.hpp"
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

// Names of declared types whose expansion is in progress. Expansions nest a
// few deep, so the names sit in a short list searched in place rather than in
// a hashed set that each resolution would fill and empty again. The names are
// views: each must outlive the set, as the program's names and the texts of
// the declared bodies the environment holds do.
class Visiting {
 public:
  Visiting() = default;
  Visiting(std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) insert(n);
  }

  bool count(std::string_view name) const { return position(name) != kAbsent; }
  void insert(std::string_view name) {
    if (!count(name)) names_.push_back(name);
  }
  void erase(std::string_view name) {
    if (std::size_t i = position(name); i != kAbsent) names_.erase_at(i);
  }
  std::size_t size() const { return names_.size(); }
  bool empty() const { return names_.empty(); }

 private:
  static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
  // Newest first: the name asked about is most often the innermost one.
  std::size_t position(std::string_view name) const {
    for (std::size_t i = names_.size(); i-- > 0;)
      if (names_[i] == name) return i;
    return kAbsent;
  }

  InlineList<std::string_view, 16> names_;
};

template <class E>
using Resolved = std::variant<Type, E>;

// Only the message of an error is kept.
Resolved<std::string> resolve_type(const parse::TypeExpr& expr, const Env& env);
Resolved<ResolveError> resolve_type_spanned(const parse::TypeExpr& expr, const Env& env);
Resolved<ResolveError> resolve_type_expr(const parse::TypeExpr& expr, const Env& env, Visiting& visiting);

std::optional<std::vector<std::string>> closed_string_keys(const Type& t);
std::optional<std::vector<int64_t>> closed_integer_keys(const Type& t);

Resolved<std::string> resolve_named_type(std::string_view name, const Env& env, Visiting& visiting);
Resolved<std::string> resolve_aliases(const Type& t, const Env& env, Visiting& visiting);
// The declaration another module holds under a name, or null.
using DeclarationOf = std::function<const TypeDeclEntry*(std::string_view)>;
// Whether `t` names some declaration that `declaration_of` gives.
bool names_declaration(const Type& t, const DeclarationOf& declaration_of);
// `t` with each alias that `declaration_of` gives a non-generic declaration for
// expanded and named as resolution names it; every other alias stays.
Type expand_declarations(const Type& t, const DeclarationOf& declaration_of, Visiting& visiting);
Resolved<std::string> substitute_type_params(const Type& body, const TypeParamNames& params, const TypeList& args,
                                             const Env& env, Visiting& visiting);

bool is_utility_name(std::string_view name);
Resolved<ResolveError> resolve_utility_type(std::string_view name, const TypeList& args, Span span);
Type filter_union_members(const Type& t, const Type& u, bool exclude);

// The error for a key that names no field of a record type.
ResolveError not_a_field_error(const std::string& key, const RecordFields& fields, Span span, std::string_view context);

}  // namespace kiv::check
