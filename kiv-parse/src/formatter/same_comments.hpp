#pragma once

// Whether the comments read back from printed text are the source's: the same
// texts, in any order. Printed in source order, as they mostly are, they
// compare without sorting.

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace kiv::parse::fmt {

// `a(i)` and `b(i)` give the i-th text of each side, both `count` long.
template <class TextsA, class TextsB>
bool same_texts_in_any_order(std::size_t count, TextsA&& a, TextsB&& b) {
  std::size_t i = 0;
  while (i < count && a(i) == b(i)) ++i;
  if (i == count) return true;
  auto sorted = [count](auto&& texts) {
    std::vector<std::string_view> out;
    out.reserve(count);
    for (std::size_t j = 0; j < count; ++j) out.push_back(texts(j));
    std::sort(out.begin(), out.end());
    return out;
  };
  return sorted(a) == sorted(b);
}

}  // namespace kiv::parse::fmt
