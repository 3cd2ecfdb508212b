#pragma once
// Reading JSON results and error values in the JSON and jq tests.

#include <string>

#include "data_test_support.hpp"
#include "json/json_doc.hpp"

namespace kiv::rt::test {
inline namespace json_support {

inline std::string compact(const TaggedVal* v) {
  std::string out;
  json::write_compact(json::tagged_to_json(v), out);
  return out;
}

inline std::string error_message(const TaggedVal* v) {
  if (!is_error_value(v)) return "";
  const TaggedVal* m = kiv_map_get_bytes(payload_ptr<const KivMap>(v), reinterpret_cast<const uint8_t*>("message"), 7);
  return m == nullptr ? "" : text_of(payload_ptr<const KivString>(m));
}

}  // namespace json_support
}  // namespace kiv::rt::test
