// RFC 9110 tokens, shared by the HTTP client (methods, header names) and the
// HTTP server (response header names).
#pragma once

#include <string_view>

namespace kiv::rt {

// Letters, digits and !#$%&'*+-.^_`|~, at least one: no byte of a token can
// end a request line, a header name or the line itself early.
inline bool is_http_token(std::string_view text) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  if (text.empty()) return false;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              extra.find(ch) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

}  // namespace kiv::rt
