/*
 * Turns the bytes of a numeric literal into a value, an optional suffix and the index where
 * scanning stopped. scan_number takes off a leading minus, picks the prefixed or the decimal
 * scanner by the two characters after it, and applies the sign to what comes back. Both scanners
 * find the extent of the digits first and convert afterwards, with underscores dropped on the way.
 * Malformed or oversized input yields a fallback value rather than an error.
 */
#include "numbers.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>

#include "char_class.hpp"

namespace kiv::lex {
namespace {

int digit_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - '0');
  char32_t lower = c | 0x20;
  if (lower >= 'a' && lower <= 'f') return static_cast<int>(lower - 'a' + 10);
  // 99 exceeds every base in use, so a caller's `>= base` test also rejects non-digits.
  return 99;
}

int prefix_base(char32_t c) {
  switch (c) {
    case 'b':
    case 'B': return 2;
    case 'o':
    case 'O': return 8;
    case 'x':
    case 'X': return 16;
    default: return 0;
  }
}

// Digits in `base` as a signed 64-bit value; none, or past the signed maximum, gives 0.
int64_t prefixed_value(const std::string& digits, int base) {
  if (digits.empty()) return 0;
  uint64_t value = 0;
  const uint64_t limit = static_cast<uint64_t>(INT64_MAX);
  for (char d : digits) {
    uint64_t v = static_cast<uint64_t>(digit_value(static_cast<unsigned char>(d)));
    // Tested before multiplying, so the product can't wrap: for base 16, 0x7FFFFFFFFFFFFFFF passes
    // and 0x8000000000000000 gives 0.
    if (value > (limit - v) / static_cast<uint64_t>(base)) return 0;
    value = value * static_cast<uint64_t>(base) + v;
  }
  return static_cast<int64_t>(value);
}

double float_value(const std::string& text) {
  double value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // A partial match counts as malformed: "1e" stops at the `e` and gives 0.0, not 1.0.
  if (ptr != last) return 0.0;
  // from_chars leaves `value` unmodified when out of range, so the text is parsed again.
  if (ec == std::errc::result_out_of_range) {
    // Too large gives infinity, too small gives zero, as correctly rounded parsing does.
    return std::strtod(text.c_str(), nullptr);
  }
  return ec == std::errc() ? value : 0.0;
}

std::string_view suffix_text(const uint8_t* chars, std::size_t size, std::size_t at, std::size_t& end) {
  end = at + 1;
  while (end < size && is_ascii_digit(chars[end])) ++end;
  return std::string_view(reinterpret_cast<const char*>(chars) + at, end - at);
}

NumberToken scan_prefixed(const uint8_t* chars, std::size_t size, std::size_t pos, int base) {
  NumberToken out;
  std::string digits;
  for (; pos < size; ++pos) {
    uint8_t c = chars[pos];
    if (c == '_') continue;
    if (c >= 0x80 || digit_value(c) >= base) break;
    digits.push_back(static_cast<char>(c));
  }
  out.int_value = prefixed_value(digits, base);
  out.end = pos;
  // `f` can't start a suffix here because it is a hex digit: 0x1f32 is one number. Unlike in
  // scan_decimal, an unrecognised suffix is left unconsumed, with `end` still at its letter.
  if (pos < size && (chars[pos] == 'i' || chars[pos] == 'u')) {
    std::size_t end = 0;
    if (auto s = parse_num_suffix(suffix_text(chars, size, pos, end))) {
      out.suffix = s;
      out.end = end;
    }
  }
  return out;
}

std::size_t skip_digits(const uint8_t* chars, std::size_t size, std::size_t pos) {
  while (pos < size && (is_ascii_digit(chars[pos]) || chars[pos] == '_')) ++pos;
  return pos;
}

// Signed if it fits, else the unsigned bits taken as signed, else 0.
int64_t decimal_value(const uint8_t* chars, std::size_t from, std::size_t to) {
  uint64_t value = 0;
  for (std::size_t i = from; i < to; ++i) {
    if (chars[i] == '_') continue;
    uint64_t v = static_cast<uint64_t>(chars[i] - '0');
    // 18446744073709551615 still fits and becomes -1; one more gives 0.
    if (value > (UINT64_MAX - v) / 10) return 0;
    value = value * 10 + v;
  }
  return static_cast<int64_t>(value);
}

// The float text without underscores, e.g. "1.5e-3".
std::string float_text(const uint8_t* chars, std::size_t from, std::size_t to) {
  std::string text;
  text.reserve(to - from);
  for (std::size_t i = from; i < to; ++i) {
    if (chars[i] != '_') text.push_back(static_cast<char>(chars[i]));
  }
  return text;
}

NumberToken scan_decimal(const uint8_t* chars, std::size_t size, std::size_t pos) {
  NumberToken out;
  const std::size_t start = pos;
  pos = skip_digits(chars, size, pos);
  const std::size_t int_end = pos;
  bool is_float = false;
  // The dot is taken only when a digit follows, so in "1..2" the literal ends after the 1.
  if (pos + 1 < size && chars[pos] == '.' && is_ascii_digit(chars[pos + 1])) {
    is_float = true;
    pos = skip_digits(chars, size, pos + 1);
  }
  if (pos < size && (chars[pos] == 'e' || chars[pos] == 'E')) {
    is_float = true;
    ++pos;
    if (pos < size && (chars[pos] == '+' || chars[pos] == '-')) ++pos;
    while (pos < size && is_ascii_digit(chars[pos])) ++pos;
  }
  const std::size_t text_end = pos;
  if (pos < size && (chars[pos] == 'f' || chars[pos] == 'i' || chars[pos] == 'u')) {
    // An unrecognised suffix is consumed all the same.
    out.suffix = parse_num_suffix(suffix_text(chars, size, pos, pos));
  }
  out.end = pos;
  // A float suffix alone is enough: 2f32 has the text "2" and gives 2.0.
  out.is_float = is_float || out.suffix == NumSuffix::F32 || out.suffix == NumSuffix::F64;
  if (out.is_float) {
    out.float_value = float_value(float_text(chars, start, text_end));
  } else {
    out.int_value = decimal_value(chars, start, int_end);
  }
  return out;
}

}  // namespace

NumberToken scan_number(const uint8_t* chars, std::size_t size, std::size_t start) {
  std::size_t pos = start;
  const bool negative = chars[pos] == '-';
  if (negative) ++pos;
  NumberToken out;
  int base = 0;
  if (pos + 1 < size && chars[pos] == '0' && (base = prefix_base(chars[pos + 1])) != 0) {
    out = scan_prefixed(chars, size, pos + 2, base);
  } else {
    out = scan_decimal(chars, size, pos);
  }
  if (negative) {
    if (out.is_float) {
      out.float_value = -out.float_value;
    } else {
      // Unsigned negation wraps instead of overflowing, so -9223372036854775808 comes out as
      // INT64_MIN.
      out.int_value = static_cast<int64_t>(0 - static_cast<uint64_t>(out.int_value));
    }
  }
  return out;
}

}  // namespace kiv::lex
