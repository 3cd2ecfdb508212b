// Unicode properties and full case mapping from the tables generated at build
// time, behind ASCII fast paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kiv::rt::unicode {

bool is_white_space_table(char32_t c);
inline bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return is_white_space_table(c);
}
bool is_cased(char32_t c);
bool is_case_ignorable(char32_t c);

// Full upper- or lower-case mapping of UTF-8 text, appended to out. Lower-casing
// applies the final-sigma rule; malformed bytes are copied unchanged.
void to_upper(const uint8_t* bytes, size_t len, std::string& out);
void to_lower(const uint8_t* bytes, size_t len, std::string& out);

}  // namespace kiv::rt::unicode
