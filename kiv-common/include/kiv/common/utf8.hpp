#pragma once

#include <string>
#include <string_view>
#include <vector>
#include <cstdint>

namespace kiv {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes UTF-8, replacing each maximal invalid subsequence with U+FFFD.
std::u32string decode_utf8(std::string_view bytes);
// Same, also recording the code-point index of every newline (U+000A).
std::u32string decode_utf8(std::string_view bytes, std::vector<uint32_t>& newlines);

// True when the bytes hold no invalid subsequence (decode_utf8 would replace nothing).
bool is_valid_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t cp);
std::string encode_utf8(std::u32string_view chars);

}  // namespace kiv
