/*
 * Turns text into integers and floats without throwing, giving nullopt for text that breaks the
 * grammar. Each parser first trims white space and strips a sign. Integers are then built digit by
 * digit with a limit check before each step, while floats are checked against the decimal grammar
 * here and converted by std::from_chars. That check also yields a magnitude, which decides between
 * infinity and zero when the converter reports out of range.
 */
#include "number/number_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace kiv::rt::numtext {
namespace {

const uint8_t* bytes_of(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `lower` must already be lowercase, as only `a` is folded, and only its ASCII letters.
bool equals_ignore_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != lower[i]) return false;
  }
  return true;
}

// Checks the decimal grammar (digits, optional point with a digit on one side,
// optional exponent) and reports the decimal order of magnitude of the first
// significant digit, used to tell overflow from underflow.
bool check_decimal(std::string_view s, int64_t& magnitude) {
  size_t i = 0, n = s.size();
  size_t int_digits = 0, frac_digits = 0;
  // The smallest int64 marks that no nonzero digit has been seen yet.
  int64_t first_sig = std::numeric_limits<int64_t>::min();
  while (i < n && is_digit(s[i])) {
    if (s[i] != '0' && first_sig == std::numeric_limits<int64_t>::min()) first_sig = int64_t(int_digits);
    ++int_digits;
    ++i;
  }
  int64_t sig_pos = 0;  // digits before the point counted from the first significant one
  if (first_sig != std::numeric_limits<int64_t>::min()) sig_pos = int64_t(int_digits) - first_sig;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && is_digit(s[i])) {
      if (s[i] != '0' && first_sig == std::numeric_limits<int64_t>::min()) {
        first_sig = 0;
        // Zeros right after the point lower the magnitude: "0.001" gives -2, whereas "123" gives
        // 3.
        sig_pos = -int64_t(frac_digits);
      }
      ++frac_digits;
      ++i;
    }
  }
  if (int_digits + frac_digits == 0) return false;
  int64_t exp = 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i == n) return false;
    while (i < n && is_digit(s[i])) {
      // Stops accumulating once the exponent reaches 100000000, so a very long one cannot
      // overflow, yet still consumes its digits.
      if (exp < 100000000) exp = exp * 10 + (s[i] - '0');
      ++i;
    }
    if (neg) exp = -exp;
  }
  if (i != n) return false;
  magnitude = sig_pos + exp;
  return true;
}

// The sign is stripped first because std::from_chars refuses a leading "+".
template <typename F>
std::optional<F> parse_float(std::string_view text) {
  std::string_view s = trim_white_space(text);
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  if (equals_ignore_case(s, "inf") || equals_ignore_case(s, "infinity"))
    return neg ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
  if (equals_ignore_case(s, "nan")) return std::numeric_limits<F>::quiet_NaN();
  int64_t magnitude = 0;
  // Needed before the conversion because std::from_chars would itself accept forms such as
  // "nan(1)" that this grammar excludes.
  if (!check_decimal(s, magnitude)) return std::nullopt;
  F value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // On a range error std::from_chars leaves the value untouched, so it is chosen here: "1e400"
    // has magnitude 401 and gives infinity, "1e-400" has -399 and gives zero.
    value = magnitude > 0 ? std::numeric_limits<F>::infinity() : F(0);
  } else if (ec != std::errc{} || end != s.data() + s.size()) {
    return std::nullopt;
  }
  // Negating last makes "-0" a negative zero.
  return neg ? -value : value;
}

}  // namespace

static bool ascii_non_space(uint8_t b) { return b < 0x80 && !unicode::is_white_space(b); }

// The result is a view into the caller's bytes and lives no longer than they do.
std::string_view trim_white_space(std::string_view text) {
  const uint8_t* b = bytes_of(text);
  size_t start = 0, end = text.size();
  // Quick exit without decoding; a non-ASCII byte at either end takes the loops below, since it
  // may belong to a wider space character.
  if (end != 0 && ascii_non_space(b[0]) && ascii_non_space(b[end - 1])) return text;
  while (start < end) {
    size_t i = start;
    char32_t c = utf8::next(b, end, i);
    // Malformed UTF-8 ends the trimming and stays in the text.
    if (c == utf8::kInvalid || !unicode::is_white_space(c)) break;
    start = i;
  }
  while (end > start) {
    size_t i = end;
    char32_t c = utf8::prev(b, i);
    if (c == utf8::kInvalid || !unicode::is_white_space(c) || i < start) break;
    end = i;
  }
  return text.substr(start, end - start);
}

std::optional<int64_t> parse_signed(std::string_view text, int64_t min, int64_t max) {
  std::string_view s = trim_white_space(text);
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || (neg && min >= 0)) return std::nullopt;
  int64_t value = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    int d = c - '0';
    // Negative values are built downward, since the smallest int64 has no positive counterpart to
    // negate.
    if (neg) {
      // Tests before multiplying, so the product cannot overflow. For int32 at -214748364, a next
      // digit of 8 passes and 9 is refused.
      if (value < (min + d) / 10) return std::nullopt;
      value = value * 10 - d;
      // Catches limits closer to zero than the digit itself, where the division above rounds to 0.
      if (value < min) return std::nullopt;
    } else {
      if (value > (max - d) / 10) return std::nullopt;
      value = value * 10 + d;
    }
  }
  return value;
}

std::optional<uint64_t> parse_unsigned(std::string_view text, uint64_t max) {
  std::string_view s = trim_white_space(text);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    uint64_t d = uint64_t(c - '0');
    // With max 255 and value 25, a next digit of 5 passes as 250 / 10 is 25, but 6 fails as 249 /
    // 10 is 24.
    if (value > (max - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

std::optional<double> parse_float64(std::string_view text) { return parse_float<double>(text); }
std::optional<float> parse_float32(std::string_view text) { return parse_float<float>(text); }

}  // namespace kiv::rt::numtext
