// Proleptic Gregorian calendar arithmetic in UTC, shared by the ISO text,
// component and pattern code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::rt {

struct CivilDateTime {
  std::int64_t year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::int64_t to_unix_secs() const;
};

// Everything the formatter and the components map need of one instant.
struct BrokenDownTime {
  CivilDateTime civil;
  std::int64_t millis = 0;
  std::int64_t second_of_day = 0;
  std::int64_t weekday = 0;   // 0 = Sunday
  std::int64_t year_day = 1;  // 1 = January 1st
};

// Arithmetic on extreme dates wraps in 64 bits (two's complement), without
// the undefined behaviour of signed overflow.
constexpr std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
constexpr std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
constexpr std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

std::int64_t floor_div(std::int64_t a, std::int64_t b);
std::int64_t floor_mod(std::int64_t a, std::int64_t b);
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);
void civil_from_days(std::int64_t days, std::int64_t& year, std::int64_t& month, std::int64_t& day);
std::int64_t days_in_month(std::int64_t year, std::int64_t month);
BrokenDownTime break_down(std::int64_t millis);

// Empty when the six fields form a valid date-time, else the reason.
std::optional<std::string> validate_civil(const CivilDateTime& t);

// An integer zero-padded to `width` characters, the sign counted in the width.
std::string zero_padded(std::int64_t v, int width);
// An integer right-aligned with spaces to `width` characters.
std::string space_padded(std::int64_t v, int width);

}  // namespace kiv::rt
