#pragma once

#include <array>
#include <cstdint>

#include "kiv/common/unicode.hpp"

namespace kiv::lex {

inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_letter(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

namespace detail {
enum : uint8_t { kWordStart = 1, kWordPart = 2 };

constexpr std::array<uint8_t, 128> make_ascii_classes() {
  std::array<uint8_t, 128> t{};
  for (int c = 0; c < 128; ++c) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    bool digit = c >= '0' && c <= '9';
    t[c] = static_cast<uint8_t>((letter ? kWordStart | kWordPart : 0) | (digit ? kWordPart : 0));
  }
  return t;
}
inline constexpr std::array<uint8_t, 128> kAsciiClasses = make_ascii_classes();

// The same over every byte value: a byte of a non-ASCII character is in no class.
constexpr std::array<uint8_t, 256> make_byte_classes() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 128; ++c) t[c] = kAsciiClasses[c];
  return t;
}
inline constexpr std::array<uint8_t, 256> kByteClasses = make_byte_classes();
}  // namespace detail

// Whether the byte is an ASCII character that can continue a name.
inline bool is_ascii_word_part(uint8_t byte) { return detail::kByteClasses[byte] & detail::kWordPart; }

// The high bit of each of the eight bytes of `word` that does not continue an
// ASCII name. Each byte is classified on its own: below 0x80, adding
// 0x80 - lo sets its high bit when it is at least lo, and adding 0x7F - hi
// when it is above hi, and neither sum carries into the next byte.
constexpr uint64_t non_word_bytes(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = kOnes * 0x80, kLow7 = kOnes * 0x7F;
  const auto in_range = [](uint64_t low7, uint8_t lo, uint8_t hi) {
    return (low7 + kOnes * (0x80u - lo)) & ~(low7 + kOnes * (0x7Fu - hi)) & kHigh;
  };
  const uint64_t low7 = word & kLow7;
  const uint64_t parts = in_range(low7 | (kOnes * 0x20), 'a', 'z') | in_range(low7, '0', '9') | in_range(low7, '_', '_');
  return ~(parts & ~word) & kHigh;
}

inline bool is_ident_start(char32_t c) {
  if (c < 0x80) return detail::kAsciiClasses[c] & detail::kWordStart;
  return is_alphabetic(c);
}

inline bool is_ident_continue(char32_t c) {
  if (c < 0x80) return detail::kAsciiClasses[c] & detail::kWordPart;
  return is_alphabetic(c) || is_numeric_category(c);
}

}  // namespace kiv::lex
