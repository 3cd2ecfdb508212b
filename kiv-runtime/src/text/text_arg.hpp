// Text arguments of the service exports: a String box or a bare KivString whose
// bytes are valid UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "rt/string.hpp"
#include "text/utf8.hpp"

namespace kiv::rt {

// The text, or nothing for a null pointer or bytes that are not UTF-8.
inline std::optional<std::string_view> valid_text_arg(const void* arg) {
  const KivString* s = string_arg(arg);
  if (s == nullptr || !utf8::is_valid(s->bytes, s->length)) return std::nullopt;
  return string_view_of(s);
}

// Only "A" to "Z" change: names compared this way ignore ASCII case alone.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace kiv::rt
