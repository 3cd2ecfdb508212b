#pragma once
// A hash that takes a string and a view of one alike: a map keyed by strings with
// it (and std::equal_to<>) is looked up by a view without building a string.
#include <cstddef>
#include <functional>
#include <string_view>

namespace kiv {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace kiv
