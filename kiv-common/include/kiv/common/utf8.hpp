#pragma once

#include <string>
#include <string_view>

namespace kiv {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes UTF-8, replacing each maximal invalid subsequence with U+FFFD.
std::u32string decode_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t cp);
std::string encode_utf8(std::u32string_view chars);

}  // namespace kiv
