#pragma once

// Flow facts: narrowable places, the merging of the facts of sub-conditions,
// and putting a fact in force for a branch.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kiv/check/types.hpp"
#include "kiv/parse/syntax.hpp"

namespace kiv::check {

struct Checker;
struct NarrowPath;

struct NarrowKey {
  enum class Kind : uint8_t { Str, Ident, Path };
  Kind kind = Kind::Str;
  std::string text;                        // Str: the literal text; Ident: the name
  std::shared_ptr<const NarrowPath> path;  // Path
};

// A variable, or a chain of index steps whose innermost base is a variable.
struct NarrowPath {
  std::string var;  // the root variable (a Var when `key` is absent)
  std::optional<NarrowKey> key;
  std::shared_ptr<const NarrowPath> base;  // present exactly with `key`

  bool is_var() const { return !key.has_value(); }
  static NarrowPath variable(std::string name) { return NarrowPath{std::move(name), std::nullopt, nullptr}; }
  static NarrowPath index(NarrowPath base, NarrowKey key);
};

// One fact. The target is a variable when `path` is a Var.
struct Narrowing {
  NarrowPath path;
  std::optional<Type> then_type;
  std::optional<Type> else_type;
};

enum class NarrowSide : uint8_t { Then, Else };

std::optional<NarrowKey> narrow_path(const parse::Expr& expr);
std::optional<NarrowPath> narrow_path_chain(const parse::Expr& expr);
bool narrow_path_eq(const NarrowPath& a, const NarrowPath& b);
bool path_mentions(const NarrowPath& path, std::string_view name);
void merge_narrowings(std::vector<Narrowing>& acc, std::vector<Narrowing> incoming, NarrowSide side);
// The facts of `!e`, `l && r` and `l || r` from the facts of their operands.
std::vector<Narrowing> negate_narrowings(std::vector<Narrowing> facts);
std::vector<Narrowing> conjoin_narrowings(std::vector<Narrowing> left, std::vector<Narrowing> right);
std::vector<Narrowing> disjoin_narrowings(std::vector<Narrowing> left, std::vector<Narrowing> right);

void apply_narrowing(Checker& checker, const Narrowing& fact, NarrowSide side);
// Narrows a bound variable directly, as a matched variable is.
void narrow_variable(Checker& checker, std::string_view name, Type ty);
void forget_path_narrowings(Checker& checker, std::string_view name);
// The identifier at the root of an index chain.
std::optional<std::string> assign_root_name(const parse::Expr& expr);

}  // namespace kiv::check
