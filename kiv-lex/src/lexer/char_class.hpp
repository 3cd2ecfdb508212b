#pragma once

#include "kiv/common/unicode.hpp"

namespace kiv::lex {

inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_letter(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

inline bool is_ident_start(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || c == '_';
  return is_alphabetic(c);
}

inline bool is_ident_continue(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || is_ascii_digit(c) || c == '_';
  return is_alphabetic(c) || is_numeric_category(c);
}

}  // namespace kiv::lex
