// How a plain YAML scalar is typed: the YAML 1.2 core schema, shared by the
// reader (to type what it reads) and the writer (to quote strings that would
// otherwise read back as something else).
#pragma once

#include <string_view>

#include "json/json_doc.hpp"

namespace kiv::rt::yaml {

// The document a plain (unquoted, untagged) scalar stands for.
json::Doc resolve_plain_scalar(std::string_view text);

// True when the text, written plain, would read back as the same string.
inline bool reads_back_as_string(std::string_view text) {
  return resolve_plain_scalar(text).kind == json::Kind::String;
}

}  // namespace kiv::rt::yaml
