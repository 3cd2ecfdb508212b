// The flat mapping of the runtime's YAML benchmark, with the same data as a
// JSON object: n keys in shuffled order (so a sorted insert lands anywhere),
// each with a small integer.
#pragma once

#include <cstddef>
#include <string>

namespace kiv::bench {

// The i-th key: a fixed permutation of 0..n-1 (7919 is prime and divides no n
// used here), so the keys are unique and out of order.
inline std::string flat_mapping_key(std::size_t i, std::size_t n) { return "key" + std::to_string(i * 7919 % n); }

inline std::string flat_mapping_yaml(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += flat_mapping_key(i, n) + ": " + std::to_string(i) + "\n";
  return s;
}

inline std::string flat_mapping_json(std::size_t n) {
  std::string s = "{";
  for (std::size_t i = 0; i < n; ++i) s += (i ? ",\"" : "\"") + flat_mapping_key(i, n) + "\":" + std::to_string(i);
  return s + "}";
}

}  // namespace kiv::bench
