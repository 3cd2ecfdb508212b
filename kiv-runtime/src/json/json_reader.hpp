// The JSON reader's grammar, number model and nesting limit, generic over
// what it builds (documents, or runtime values directly).
#pragma once

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <locale.h>
#include <string>
#include <string_view>

#include "json/json_doc.hpp"
#include "text/utf8.hpp"

namespace kiv::rt::json::detail {

// strtod_l in the C locale: the process locale must not change what a
// number means.
inline locale_t c_locale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

struct ReadError {
  const char* what;
  std::size_t pos;
};

// Builder: Value, make_null/bool/uint/neg/double/string(view), array_mark,
// array_push, array_end(mark), object_mark, object_push(key view, value),
// object_end(mark), discard(value). A key view stays valid until the
// object_end of its object. A builder releases what it still holds when the
// reader fails.
//
// The reader also checks the UTF-8 of every string it reads. Outside strings
// only ASCII is valid JSON, so a text that reads without failure is valid
// UTF-8 as a whole.
template <typename Builder>
class Reader {
 public:
  using Value = typename Builder::Value;
  Reader(std::string_view text, Builder& b) : s_(text), b_(b) {}

  Value read_document() {
    skip_ws();
    Value d = read_value(kMaxReadDepth + 1);
    skip_ws();
    if (p_ != s_.size()) {
      b_.discard(d);
      fail("trailing characters");
    }
    return d;
  }

 private:
  [[noreturn]] void fail(const char* what) const { throw ReadError{what, p_}; }

  bool at_end() const { return p_ >= s_.size(); }
  char peek() const { return at_end() ? '\0' : s_[p_]; }

  void skip_ws() {
    while (p_ < s_.size()) {
      char c = s_[p_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++p_;
    }
  }

  void expect_word(std::string_view word) {
    if (s_.substr(p_, word.size()) != word) fail("invalid literal");
    p_ += word.size();
  }

  Value read_value(int budget) {
    if (at_end()) fail("unexpected end of input");
    switch (s_[p_]) {
      case '{': return read_object(budget);
      case '[': return read_array(budget);
      case '"': return b_.make_string(read_string(str_));
      case 't': expect_word("true"); return b_.make_bool(true);
      case 'f': expect_word("false"); return b_.make_bool(false);
      case 'n': expect_word("null"); return b_.make_null();
      default:
        if (s_[p_] == '-' || (s_[p_] >= '0' && s_[p_] <= '9')) return read_number();
        fail("expected a value");
    }
  }

  void enter(int& budget) {
    if (--budget == 0) fail("nesting too deep");
  }

  Value read_array(int budget) {
    enter(budget);
    ++p_;
    auto mark = b_.array_mark();
    skip_ws();
    if (peek() == ']') {
      ++p_;
      return b_.array_end(mark);
    }
    for (;;) {
      skip_ws();
      b_.array_push(read_value(budget));
      skip_ws();
      char c = peek();
      ++p_;
      if (c == ']') return b_.array_end(mark);
      if (c != ',') {
        --p_;
        fail(at_end() ? "unexpected end of input" : "expected ',' or ']'");
      }
    }
  }

  Value read_object(int budget) {
    enter(budget);
    ++p_;
    auto mark = b_.object_mark();
    std::size_t keys_mark = keys_.size();
    skip_ws();
    if (peek() == '}') {
      ++p_;
      return b_.object_end(mark);
    }
    for (;;) {
      skip_ws();
      if (peek() != '"') fail(at_end() ? "unexpected end of input" : "expected a string key");
      std::string_view key = read_key();
      if (key.size() > 0xFFFF) fail("object key longer than 65535 bytes");
      skip_ws();
      if (peek() != ':') fail(at_end() ? "unexpected end of input" : "expected ':'");
      ++p_;
      skip_ws();
      b_.object_push(key, read_value(budget));
      skip_ws();
      char c = peek();
      ++p_;
      if (c == '}') break;
      if (c != ',') {
        --p_;
        fail(at_end() ? "unexpected end of input" : "expected ',' or '}'");
      }
    }
    Value v = b_.object_end(mark);
    keys_.resize(keys_mark);
    return v;
  }

  // A key without escapes is a view of the text itself; a decoded one is kept
  // until its object ends.
  std::string_view read_key() {
    std::string_view key = read_string(str_);
    if (key.data() != str_.data()) return key;
    keys_.emplace_back(str_);
    return keys_.back();
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  unsigned read_hex4() {
    if (s_.size() - p_ < 4) fail("unexpected end of input");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hex_digit(s_[p_ + i]);
      if (h < 0) fail("invalid \\u escape");
      v = v * 16 + static_cast<unsigned>(h);
    }
    p_ += 4;
    return v;
  }

  static void push_utf8(std::string& out, unsigned cp) { utf8::append(out, cp); }

  // A lone surrogate has no UTF-8 form, so it is refused rather than mangled.
  void read_unicode_escape(std::string& out) {
    unsigned cp = read_hex4();
    if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone surrogate in \\u escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (s_.substr(p_, 2) != "\\u") fail("lone surrogate in \\u escape");
      p_ += 2;
      unsigned lo = read_hex4();
      if (lo < 0xDC00 || lo > 0xDFFF) fail("lone surrogate in \\u escape");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
    }
    push_utf8(out, cp);
  }

  void read_escape(std::string& out) {
    if (at_end()) fail("unexpected end of input");
    char c = s_[p_++];
    switch (c) {
      case '"': out += '"'; return;
      case '\\': out += '\\'; return;
      case '/': out += '/'; return;
      case 'b': out += '\b'; return;
      case 'f': out += '\f'; return;
      case 'n': out += '\n'; return;
      case 'r': out += '\r'; return;
      case 't': out += '\t'; return;
      case 'u': read_unicode_escape(out); return;
      default: --p_; fail("invalid escape");
    }
  }

  // The string at p_: a view of the text when it holds no escape, else its
  // decoded text in `scratch`.
  std::string_view read_string(std::string& scratch) {
    ++p_;
    std::size_t start = p_;
    scan_plain();
    if (at_end()) fail("unterminated string");
    if (s_[p_] == '"') {
      std::string_view plain = s_.substr(start, p_ - start);
      ++p_;
      check_string_length(plain.size());
      return plain;
    }
    scratch.assign(s_.data() + start, p_ - start);
    for (;;) {
      if (at_end()) fail("unterminated string");
      char c = s_[p_];
      if (c == '"') {
        ++p_;
        break;
      }
      if (c != '\\') fail("control character in string");
      ++p_;
      read_escape(scratch);
      std::size_t from = p_;
      scan_plain();
      scratch.append(s_.data() + from, p_ - from);
    }
    check_string_length(scratch.size());
    return scratch;
  }

  void check_string_length(std::size_t n) const {
    if (n > 0xFFFFFFFFull) fail("string longer than 4294967295 bytes");
  }

  // Moves p_ over string bytes that need no decoding (checking the UTF-8 of
  // what is not ASCII) up to a quote, a backslash, a control character or
  // the end. Eight bytes at a time while none of them is special, then
  // straight to the first special one.
  void scan_plain() {
    const auto* base = reinterpret_cast<const std::uint8_t*>(s_.data());
    const std::size_t n = s_.size();
    for (;;) {
      std::uint64_t special = 0;
      while (p_ + 8 <= n && (special = special_bytes(base + p_)) == 0) p_ += 8;
      if (special != 0) p_ += static_cast<std::size_t>(std::countr_zero(special)) / 8;
      while (p_ < n) {
        std::uint8_t c = base[p_];
        if (c == '"' || c == '\\' || c < 0x20) return;
        if (c < 0x80) {
          ++p_;
          continue;
        }
        std::size_t len = utf8::sequence_length(base + p_, n - p_);
        if (len == 0) fail("invalid UTF-8");
        p_ += len;
        break;
      }
      if (p_ >= n) return;
    }
  }

  // The high bit of each of the eight bytes that is a quote, a backslash,
  // below 0x20 or above 0x7F, in text order from the lowest bit. A borrow may
  // also mark a byte above a marked one, never below it: the lowest mark is
  // always a special byte.
  static std::uint64_t special_bytes(const std::uint8_t* p) {
    static_assert(std::endian::native == std::endian::little, "bytes are read in text order from the low end");
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    auto zero_byte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    std::uint64_t below_space = (w - ones * 0x20) & ~w & highs;
    return (w & highs) | below_space | zero_byte(w ^ (ones * '"')) | zero_byte(w ^ (ones * '\\'));
  }

  // Whether the eight bytes of w (in text order from the low end) are all
  // ASCII digits: each byte's high nibble is 3, and stays 3 when 6 is added.
  static bool eight_digits(std::uint64_t w) {
    constexpr std::uint64_t highs = 0xF0F0F0F0F0F0F0F0ull;
    return ((w & highs) | (((w + 0x0606060606060606ull) & highs) >> 4)) == 0x3333333333333333ull;
  }

  // The value of eight ASCII digits: pairs of digits, then of pairs, then of
  // quads are combined, each step one multiplication.
  static std::uint64_t eight_digits_value(std::uint64_t w) {
    w = ((w & 0x0F0F0F0F0F0F0F0Full) * (10 * 256 + 1)) >> 8;
    w = ((w & 0x00FF00FF00FF00FFull) * (100 * 65536 + 1)) >> 16;
    return ((w & 0x0000FFFF0000FFFFull) * (10000ull * (1ull << 32) + 1)) >> 32;
  }

  // Moves p_ over digits, accumulating them into `m`; `digits` counts the
  // digits in `m`, and `fits` turns false once they no longer fit in 64 bits
  // (19 digits always do, so only longer runs are checked; up to there eight
  // are taken at a time). Returns how many digits were read.
  std::size_t take_digits(std::uint64_t& m, int& digits, bool& fits) {
    const char* s = s_.data();
    const std::size_t n = s_.size();
    std::size_t i = p_;
    std::uint64_t v = m;
    for (std::uint64_t w; digits + 8 <= 19 && i + 8 <= n; i += 8, digits += 8) {
      std::memcpy(&w, s + i, 8);
      if (!eight_digits(w)) break;
      v = v * 100000000 + eight_digits_value(w);
    }
    while (i < n && s[i] >= '0' && s[i] <= '9') {
      auto digit = static_cast<std::uint64_t>(s[i] - '0');
      if (++digits > 19 && v > (UINT64_MAX - digit) / 10) fits = false;
      v = v * 10 + digit;
      ++i;
    }
    std::size_t count = i - p_;
    p_ = i;
    m = v;
    return count;
  }

  Value read_number() {
    std::size_t start = p_;
    bool negative = peek() == '-';
    if (negative) ++p_;
    // The integer part is accumulated while it is scanned; `fits` turns false
    // once it no longer fits in 64 bits (the number is then a double).
    std::uint64_t magnitude = 0;
    int digits = 0;
    bool fits = true;
    if (peek() == '0') {
      ++p_;
    } else if (peek() >= '1' && peek() <= '9') {
      take_digits(magnitude, digits, fits);
    } else {
      fail("invalid number");
    }
    bool integral = true;
    // The fraction's digits go on into `magnitude`, so that the number is
    // magnitude * 10^exp10 while `fits` holds.
    std::int64_t exp10 = 0;
    if (peek() == '.') {
      integral = false;
      ++p_;
      if (!(peek() >= '0' && peek() <= '9')) fail("invalid number");
      exp10 -= static_cast<std::int64_t>(take_digits(magnitude, digits, fits));
    }
    if (peek() == 'e' || peek() == 'E') {
      integral = false;
      ++p_;
      bool exp_negative = peek() == '-';
      if (peek() == '+' || peek() == '-') ++p_;
      if (!(peek() >= '0' && peek() <= '9')) fail("invalid number");
      int e = 0;
      while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') {
        if (e < 100000) e = e * 10 + (s_[p_] - '0');
        ++p_;
      }
      exp10 += exp_negative ? -e : e;
    }
    if (integral && fits && !(negative && magnitude > (1ull << 63))) {
      if (!negative || magnitude == 0) return b_.make_uint(magnitude);
      return b_.make_neg(static_cast<std::int64_t>(0 - magnitude));
    }
    double exact;
    if (fits && exact_double(magnitude, exp10, exact)) return b_.make_double(negative ? -exact : exact);
    return b_.make_double(double_value(s_.substr(start, p_ - start), start));
  }

  // Most numbers in documents have few digits: when both the digits and the
  // power of ten are exact doubles, one multiplication or division rounds
  // the value correctly, as a full parse would.
  static bool exact_double(std::uint64_t digits, std::int64_t exp10, double& out) {
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (digits > (1ull << 53) || exp10 < -22 || exp10 > 22) return false;
    auto d = static_cast<double>(digits);
    out = exp10 < 0 ? d / powers[-exp10] : d * powers[exp10];
    return true;
  }

  // Both parsers round correctly, so they agree; strtod_l settles what
  // from_chars reports as out of range.
  double double_value(std::string_view t, std::size_t start) {
    double v;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(v)) return v;
    char small[64];
    std::string big;
    const char* z;
    if (t.size() < sizeof small) {
      std::memcpy(small, t.data(), t.size());
      small[t.size()] = '\0';
      z = small;
    } else {
      big.assign(t);
      z = big.c_str();
    }
    v = strtod_l(z, nullptr, c_locale());
    if (!std::isfinite(v)) {
      p_ = start;
      fail("number out of range");
    }
    return v;
  }

  std::string_view s_;
  Builder& b_;
  std::size_t p_ = 0;
  std::string str_;               // decoded text of the string being read
  std::deque<std::string> keys_;  // decoded keys of the objects being read
};

std::string describe(const ReadError& e, std::string_view text);

}  // namespace kiv::rt::json::detail
