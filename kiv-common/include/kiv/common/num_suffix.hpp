#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv {

// Type suffix of a numeric literal; the numbering is fixed.
enum class NumSuffix : uint8_t { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// Byte stored where an optional suffix is packed into one byte and none is present.
inline constexpr uint8_t kNoNumSuffix = 255;

// Exactly the lower-case spellings "i8" … "f64"; anything else gives no suffix.
std::optional<NumSuffix> parse_num_suffix(std::string_view text);
std::optional<NumSuffix> parse_num_suffix(std::u32string_view text);

// "I8", "U64", "F32", …
std::string_view num_suffix_name(NumSuffix suffix);

constexpr uint8_t pack_num_suffix(std::optional<NumSuffix> suffix) {
  return suffix ? static_cast<uint8_t>(*suffix) : kNoNumSuffix;
}
constexpr std::optional<NumSuffix> unpack_num_suffix(uint8_t byte) {
  if (byte > static_cast<uint8_t>(NumSuffix::F64)) return std::nullopt;
  return static_cast<NumSuffix>(byte);
}

}  // namespace kiv
