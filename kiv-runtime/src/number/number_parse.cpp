// Number parsing, conversions between kinds and fixed-width casts.
#include <cmath>
#include <cstring>
#include <limits>

#include "kiv/runtime/numbers.h"
#include "number/number_text.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

using namespace kiv::rt;

namespace {

// Passes T's own limits to the parser, so the cast back from int64 cannot lose anything: for
// int32, "2147483648" is refused rather than wrapped.
template <typename T>
std::optional<T> signed_of(const KivString* s) {
  auto v = numtext::parse_signed(string_view_of(s), std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
  return v ? std::optional<T>(T(*v)) : std::nullopt;
}

// As signed_of, with zero as the lower bound: for uint8, "255" parses while "256" and "-1" give
// nullopt.
template <typename T>
std::optional<T> unsigned_of(const KivString* s) {
  auto v = numtext::parse_unsigned(string_view_of(s), std::numeric_limits<T>::max());
  return v ? std::optional<T>(T(*v)) : std::nullopt;
}

// Calls `box` only when there is a value, so null always means that the text did not parse.
template <typename T, typename Box>
TaggedVal* box_or_null(const std::optional<T>& v, Box box) {
  return v ? box(*v) : nullptr;
}

// Copies the bytes because reading through a cast pointer would break the aliasing rules. To and
// From must have the same size, as both pairs used below do.
template <typename To, typename From>
To bit_cast_value(From from) {
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

}  // namespace

extern "C" {

// The plain parsers return zero for text that is malformed or out of range, so a caller that must
// tell this from a written "0" needs the kiv_try_parse form.
int32_t kiv_parse_int32(const KivString* s) { return signed_of<int32_t>(s).value_or(0); }
int64_t kiv_parse_int64(const KivString* s) { return signed_of<int64_t>(s).value_or(0); }
uint8_t kiv_parse_uint8(const KivString* s) { return unsigned_of<uint8_t>(s).value_or(0); }
uint16_t kiv_parse_uint16(const KivString* s) { return unsigned_of<uint16_t>(s).value_or(0); }
uint32_t kiv_parse_uint32(const KivString* s) { return unsigned_of<uint32_t>(s).value_or(0); }
uint64_t kiv_parse_uint64(const KivString* s) { return unsigned_of<uint64_t>(s).value_or(0); }
float kiv_parse_float32(const KivString* s) { return numtext::parse_float32(string_view_of(s)).value_or(0.0f); }
double kiv_parse_float64(const KivString* s) { return numtext::parse_float64(string_view_of(s)).value_or(0.0); }

TaggedVal* kiv_try_parse_int32(const KivString* s) {
  return box_or_null(signed_of<int32_t>(s), box_small_or_new_int32);
}
TaggedVal* kiv_try_parse_int64(const KivString* s) {
  return box_or_null(signed_of<int64_t>(s), box_small_or_new_int64);
}
// Widened to int32, which holds the whole uint8 range.
TaggedVal* kiv_try_parse_uint8(const KivString* s) {
  return box_or_null(unsigned_of<uint8_t>(s), [](uint8_t v) { return box_small_or_new_int32(v); });
}
TaggedVal* kiv_try_parse_uint16(const KivString* s) {
  return box_or_null(unsigned_of<uint16_t>(s), [](uint16_t v) { return box_small_or_new_int32(v); });
}
// Goes through int64 because values above 2147483647, such as 4294967295, do not fit an int32.
TaggedVal* kiv_try_parse_uint32(const KivString* s) {
  return box_or_null(unsigned_of<uint32_t>(s), [](uint32_t v) { return box_small_or_new_int64(v); });
}
TaggedVal* kiv_try_parse_uint64(const KivString* s) { return box_or_null(unsigned_of<uint64_t>(s), kiv_box_uint64); }
// Rounds to float first and then widens, so "0.1" is boxed as about 0.10000000149, not as the
// double nearest 0.1.
TaggedVal* kiv_try_parse_float32(const KivString* s) {
  auto v = numtext::parse_float32(string_view_of(s));
  return v ? kiv_box_float64(double(*v)) : nullptr;
}
TaggedVal* kiv_try_parse_float64(const KivString* s) {
  auto v = numtext::parse_float64(string_view_of(s));
  return v ? kiv_box_float64(*v) : nullptr;
}

// Accepts just what kiv_parse_int32 can read: " +7 " passes, while "7.0" and "2147483648" do not.
bool kiv_is_int32(const KivString* s) { return signed_of<int32_t>(s).has_value(); }
// Also true for "inf", "infinity" and "nan" in any letter case, which the float grammar accepts.
bool kiv_is_float64(const KivString* s) { return numtext::parse_float64(string_view_of(s)).has_value(); }

// Saturates at the int32 limits and otherwise truncates toward zero, so -1.9 gives -1. The tests
// must precede the cast, because converting NaN or an out-of-range double to an integer is
// undefined.
int32_t kiv_to_int32(double x) {
  if (std::isnan(x)) return 0;
  if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return int32_t(x);
}
double kiv_to_float64(int32_t x) { return double(x); }
float kiv_to_float32(double x) { return float(x); }
uint32_t kiv_f32_to_bits(float x) { return bit_cast_value<uint32_t>(x); }
float kiv_f32_from_bits(uint32_t bits) { return bit_cast_value<float>(bits); }
uint64_t kiv_f64_to_bits(double x) { return bit_cast_value<uint64_t>(x); }
double kiv_f64_from_bits(uint64_t bits) { return bit_cast_value<double>(bits); }

// The integer casts from here on keep the low bits and never saturate: 300 becomes 44 as a uint8.
uint8_t kiv_to_uint8(uint64_t x) { return uint8_t(x); }
// Takes the low byte first and then reads it as signed, so 200 becomes -56.
int8_t kiv_to_int8(uint64_t x) { return int8_t(uint8_t(x)); }
uint16_t kiv_to_uint16(uint64_t x) { return uint16_t(x); }
int16_t kiv_to_int16(uint64_t x) { return int16_t(uint16_t(x)); }
uint32_t kiv_to_uint32(uint64_t x) { return uint32_t(x); }
int64_t kiv_to_int64(uint64_t x) { return int64_t(x); }
uint64_t kiv_to_uint64(uint64_t x) { return x; }
// The narrowing forms reinterpret the int64 as uint64, which keeps its two's complement bits, so
// -1 becomes 255 here.
uint8_t kiv_narrow_uint8(int64_t x) { return kiv_to_uint8(uint64_t(x)); }
int8_t kiv_narrow_int8(int64_t x) { return kiv_to_int8(uint64_t(x)); }
uint16_t kiv_narrow_uint16(int64_t x) { return kiv_to_uint16(uint64_t(x)); }
int16_t kiv_narrow_int16(int64_t x) { return kiv_to_int16(uint64_t(x)); }
uint32_t kiv_narrow_uint32(int64_t x) { return kiv_to_uint32(uint64_t(x)); }
// Keeps the low 32 bits, so 4294967295 becomes -1.
int32_t kiv_narrow_int32(int64_t x) { return int32_t(uint32_t(uint64_t(x))); }
uint64_t kiv_narrow_uint64(int64_t x) { return uint64_t(x); }

}  // extern "C"
