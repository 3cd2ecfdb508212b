#include "kiv/check/check.hpp"

namespace kiv::check {

std::optional<Type> resolve_alias_chain(const Checker&, const Type& ty) {
  if (ty.is(TypeKind::Alias)) return std::nullopt;
  return ty;
}

std::optional<Type> declared_path_type(const Checker&, const NarrowPath&) { return std::nullopt; }

}  // namespace kiv::check
