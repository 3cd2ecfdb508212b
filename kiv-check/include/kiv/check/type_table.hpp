#pragma once

// A module's table of declared types once its check is done. The check's
// result and the signatures it hands to importers read the same table, so a
// large module's declarations are neither copied for the second reader nor
// freed twice.

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

#include "kiv/check/ordered_map.hpp"
#include "kiv/check/types.hpp"

namespace kiv::check {

class TypeTable {
 public:
  using Map = OrderedMap<TypeDeclEntry>;

  TypeTable() = default;
  explicit TypeTable(Map entries) : entries_(std::make_shared<const Map>(std::move(entries))) {}

  const TypeDeclEntry* find(std::string_view name) const { return map().find(name); }
  bool contains(std::string_view name) const { return map().contains(name); }
  std::size_t size() const { return map().size(); }
  bool empty() const { return map().empty(); }
  const Map::Entry& at(std::size_t i) const { return map().at(i); }
  auto begin() const { return map().begin(); }
  auto end() const { return map().end(); }

 private:
  const Map& map() const {
    static const Map kEmpty;
    return entries_ ? *entries_ : kEmpty;
  }

  std::shared_ptr<const Map> entries_;
};

}  // namespace kiv::check
