/*
 * Types a plain scalar by its spelling alone and returns a tagged slot. resolve_plain_scalar tries
 * null and boolean words first, then integers, floats and the infinity and NaN words, and whatever
 * matches none of them is a string. Integers take the narrowest of int32, int64 and double that
 * holds their range, through unsigned_slot and negative_slot.
 */
#include "codec/yaml_scalar.hpp"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "rt/tagged.hpp"

namespace kiv::rt::yaml {
namespace {

// Written as two whole words: a slot built field by field is stored in
// halves and read back whole, which stalls the store queue.
TaggedVal slot(std::uint8_t tag, std::uint64_t payload) {
  TaggedVal v;
  std::uint64_t head = tag;
  std::memcpy(&v, &head, sizeof head);
  v.payload = payload;
  return v;
}

TaggedVal null_slot() { return slot(KIV_TAG_NULL, 0); }

// The JSON data model has no infinities or NaN: they read as null.
TaggedVal double_slot(double v) { return std::isfinite(v) ? slot(KIV_TAG_FLOAT64, f64_as_payload(v)) : null_slot(); }

TaggedVal unsigned_slot(std::uint64_t v) {
  // 2147483647 is still an int32, 2147483648 becomes an int64, and 2^63 and up become doubles.
  if (v <= 0x7FFFFFFFull) return slot(KIV_TAG_INT32, v);
  if (v < (1ull << 63)) return slot(KIV_TAG_INT64, v);
  return double_slot(static_cast<double>(v));
}

TaggedVal negative_slot(std::int64_t v) {
  // The cast keeps the two's complement sign bits across the whole payload, so -1 is stored as all
  // ones for either tag.
  return slot(v >= INT32_MIN ? KIV_TAG_INT32 : KIV_TAG_INT64, static_cast<std::uint64_t>(v));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_octal(char c) { return c >= '0' && c <= '7'; }

template <class Pred>
bool all_of(std::string_view s, Pred pred) {
  // An empty run is no number: this keeps a lone "+" or "-" from reading as 0.
  if (s.empty()) return false;
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}

bool one_of(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (text == w) return true;
  return false;
}

// Digits in a radix; beyond 64 bits the value is taken as the nearest double.
TaggedVal unsigned_in_radix(std::string_view digits, int radix, bool negative) {
  std::uint64_t v = 0;
  bool overflow = false;
  for (char c : digits) {
    // Setting bit 0x20 folds upper case to lower, so 'F' and 'f' both give 15.
    int d = is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    // The overflow builtins spare a division per digit.
    overflow |= __builtin_mul_overflow(v, static_cast<std::uint64_t>(radix), &v);
    overflow |= __builtin_add_overflow(v, static_cast<std::uint64_t>(d), &v);
  }
  // v has wrapped by now, so the digits are summed again from the start as a double.
  if (overflow) {
    double x = 0;
    for (char c : digits) x = x * radix + (is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    return double_slot(negative ? -x : x);
  }
  // "-0" lands here and reads as the integer 0.
  if (!negative || v == 0) return unsigned_slot(v);
  // The magnitude may reach 2^63, one more than the int64 maximum, because "-9223372036854775808"
  // still fits. Negating in unsigned arithmetic avoids signed overflow there.
  if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
    return negative_slot(static_cast<std::int64_t>(0 - v));
  return double_slot(-static_cast<double>(v));
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool is_core_float(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
    // "5." and ".5" pass, a lone "." does not.
    if (int_digits == 0 && frac_digits == 0) return false;
  } else if (int_digits == 0) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  // Leftover characters reject the whole text, so "1.2.3" stays a string.
  return i == s.size();
}

}  // namespace

TaggedVal resolve_plain_scalar(std::string_view text) {
  if (one_of(text, {"", "~", "null", "Null", "NULL"})) return null_slot();
  if (one_of(text, {"true", "True", "TRUE"})) return slot(KIV_TAG_BOOLEAN, 1);
  if (one_of(text, {"false", "False", "FALSE"})) return slot(KIV_TAG_BOOLEAN, 0);
  // text[0] exists here, since the empty text has already returned as null.
  bool negative = text[0] == '-';
  std::string_view unsigned_part = (text[0] == '-' || text[0] == '+') ? text.substr(1) : text;
  // Leading zeros do not switch the radix: "010" is 10.
  if (all_of(unsigned_part, is_digit)) return unsigned_in_radix(unsigned_part, 10, negative);
  // The octal and hex forms take no sign, so "-0x10" ends up a string.
  if (text.size() > 2 && text[0] == '0' && text[1] == 'o' && all_of(text.substr(2), is_octal))
    return unsigned_in_radix(text.substr(2), 8, false);
  if (text.size() > 2 && text[0] == '0' && text[1] == 'x' && all_of(text.substr(2), is_hex))
    return unsigned_in_radix(text.substr(2), 16, false);
  // strtod needs a terminated string, which a view does not promise. A result too large for a
  // double, as from "1e999", becomes null in double_slot.
  if (is_core_float(text)) return double_slot(std::strtod(std::string(text).c_str(), nullptr));
  // Infinity may carry a sign but NaN may not: "-.inf" is null, "-.nan" a string.
  if (one_of(unsigned_part, {".inf", ".Inf", ".INF"}) || one_of(text, {".nan", ".NaN", ".NAN"})) return null_slot();
  return slot(KIV_TAG_STRING, 0);
}

}  // namespace kiv::rt::yaml
