#include "features/unicode_trim.hpp"

#include <cstddef>

#include "kiv/common/unicode.hpp"

namespace kiv::lsp {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The code point of the well-formed sequence s[i, i + n); U+FFFD otherwise, which is no white space.
char32_t decode(std::string_view s, std::size_t i, std::size_t n) {
  auto b = static_cast<unsigned char>(s[i]);
  if (n == 1) return b < 0x80 ? b : 0xFFFD;
  char32_t cp = n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

std::size_t sequence_length(std::string_view s, std::size_t i) {
  std::size_t n = 1;
  while (i + n < s.size() && n < 4 && is_continuation(s[i + n])) ++n;
  return n;
}

}  // namespace

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = sequence_length(s, i);
    if (!is_white_space(decode(s, i, n))) break;
    i += n;
  }
  return s.substr(i);
}

std::size_t find_white_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = sequence_length(s, i);
    if (is_white_space(decode(s, i, n))) return i;
    i += n;
  }
  return s.size();
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && is_continuation(s[start])) --start;
    if (!is_white_space(decode(s, start, end - start))) break;
    end = start;
  }
  return s.substr(0, end);
}

}  // namespace kiv::lsp
