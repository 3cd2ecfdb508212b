/*
 * Answers two questions about any typed expression, its type and its source span, by visiting the
 * node variant. Most alternatives store their type; the others have it fixed by their form or
 * derived from their parts.
 */
#include "kiv/check/typed.hpp"
#include "overloaded.hpp"

namespace kiv::check {

namespace {

// Builds the function type from the parameters. Those without a default count as required, and a
// generic_id of 0 means that no type parameter is bound.
Type lambda_type(const TypedExpr::Lambda& l) {
  TypeList params;
  params.reserve(l.params.size());
  uint32_t required = 0;
  for (const TypedParam& p : l.params) {
    params.push_back(p.ty);
    if (!p.default_value) ++required;
  }
  TypeParamIds ids;
  if (l.generic_id != 0) ids = std::vector<uint32_t>{l.generic_id};
  return Type::function(std::move(params), l.ret, std::move(ids), required);
}

}  // namespace

// The generic lambda comes into play only where no exact overload matches, so an alternative
// without a `ty` field needs an entry of its own.
Type TypedExpr::ty() const {
  return std::visit(Overloaded{
                        [](const BoolLit&) { return Type::boolean(); },
                        [](const NullLit&) { return Type::null(); },
                        [](const InterpString&) { return Type::string(); },
                        [](const Is&) { return Type::boolean(); },
                        [](const Has&) { return Type::boolean(); },
                        [](const Lambda& l) { return lambda_type(l); },
                        [](const IndexAssign& a) { return a.value->ty(); },
                        [](const auto& k) { return k.ty; },
                    },
                    node);
}

Span TypedExpr::span() const {
  return std::visit([](const auto& k) { return k.span; }, node);
}

}  // namespace kiv::check
