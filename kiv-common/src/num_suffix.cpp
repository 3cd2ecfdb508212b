/*
 * Maps suffix texts to NumSuffix values, and values to names, through two tables indexed by the
 * enum's value. The UTF-32 parser narrows its text to ASCII and hands it to the byte parser.
 */
#include "kiv/common/num_suffix.hpp"

#include <array>

namespace kiv {
namespace {

// The order must match the enumerator values, because the index found is cast to NumSuffix: i64 at
// index 3 becomes value 3.
constexpr std::array<std::string_view, 10> kSpellings = {"i8",  "i16", "i32", "i64", "u8",
                                                         "u16", "u32", "u64", "f32", "f64"};
constexpr std::array<std::string_view, 10> kNames = {"I8",  "I16", "I32", "I64", "U8",
                                                     "U16", "U32", "U64", "F32", "F64"};

}  // namespace

std::optional<NumSuffix> parse_num_suffix(std::string_view text) {
  for (std::size_t i = 0; i < kSpellings.size(); ++i) {
    if (kSpellings[i] == text) return static_cast<NumSuffix>(i);
  }
  return std::nullopt;
}

std::optional<NumSuffix> parse_num_suffix(std::u32string_view text) {
  // No spelling is longer than three characters, and this bound also keeps the writes below inside
  // ascii.
  if (text.size() > 3) return std::nullopt;
  char ascii[3];
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] > 0x7F) return std::nullopt;
    ascii[i] = static_cast<char>(text[i]);
  }
  return parse_num_suffix(std::string_view(ascii, text.size()));
}

std::string_view num_suffix_name(NumSuffix suffix) {
  auto i = static_cast<std::size_t>(suffix);
  return i < kNames.size() ? kNames[i] : std::string_view("?");
}

}  // namespace kiv
