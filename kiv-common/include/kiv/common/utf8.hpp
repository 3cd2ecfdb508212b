#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes UTF-8, replacing each maximal invalid subsequence with U+FFFD.
std::u32string decode_utf8(std::string_view bytes);
// Same, also recording the code-point index of every newline (U+000A).
std::u32string decode_utf8(std::string_view bytes, std::vector<uint32_t>& newlines);

// True when the bytes hold no invalid subsequence (decode_utf8 would replace nothing).
bool is_valid_utf8(std::string_view bytes);
// True when every byte is below 0x80.
bool is_ascii(std::string_view bytes);

// The character at the start of `bytes[at..]` (at < size) and the number of bytes
// it takes; a maximal invalid subsequence is one U+FFFD, as in decode_utf8.
char32_t decode_utf8_at(std::string_view bytes, std::size_t at, std::size_t& length);

// The character a valid UTF-8 sequence starting at `p` encodes.
inline char32_t decode_valid_utf8(const unsigned char* p) {
  const unsigned char b = p[0];
  if (b < 0x80) return b;
  if (b < 0xE0) return char32_t(b & 0x1F) << 6 | (p[1] & 0x3F);
  if (b < 0xF0) return char32_t(b & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
  return char32_t(b & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
}

void append_utf8(std::string& out, char32_t cp);
std::string encode_utf8(std::u32string_view chars);

}  // namespace kiv
