// The JSON document of the runtime's JSON benchmark: rows of like objects
// with numbers, strings, nested records and arrays, the shape of typical API
// payloads. Deterministic, so that a shorter document is a prefix of a longer
// one up to the closing bracket.
#pragma once

#include <cstdint>
#include <string>

namespace kiv::bench {

inline std::string json_rows_document(std::size_t min_bytes) {
  std::string s = "[";
  std::uint64_t x = 88172645463325252ull;
  for (int i = 0; s.size() < min_bytes; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    if (i) s += ',';
    s += "{\"id\":" + std::to_string(i) + ",\"name\":\"user " + std::to_string(x % 100000) +
         "\",\"score\":" + std::to_string(double(x % 1000000) / 1000.0) +
         ",\"active\":" + ((x & 1) ? "true" : "false") +
         ",\"tags\":[\"a\",\"bc\",\"def\"],\"geo\":{\"lat\":" + std::to_string(double(x % 18000) / 100.0 - 90.0) +
         ",\"lon\":" + std::to_string(double(x % 36000) / 100.0 - 180.0) +
         "},\"note\":null,\"big\":" + std::to_string(x) + "}";
  }
  s += "]";
  return s;
}

}  // namespace kiv::bench
