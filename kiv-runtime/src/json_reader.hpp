// The JSON reader's grammar, number model and nesting limit, generic over
// what it builds (documents, or runtime values directly).
#pragma once

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <string_view>

#include "json_doc.hpp"
#include "utf8.hpp"

namespace kiv::rt::json::detail {

// strtod_l in the C locale: the process locale must not change what a
// number means.
inline locale_t c_locale() {
  // Built on the first call and kept for the rest of the process; the language lets only one
  // thread run the initialiser.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

// Thrown by fail. `pos` is a byte offset into the text, not a line or column, and `what` is not
// owned: the reader passes string literals.
struct ReadError {
  const char* what;
  std::size_t pos;
};

// Builder: Value, make_null/bool/uint/neg/double/string(view), array_mark,
// array_push, array_end(mark), object_mark, object_push(key, value),
// object_end(mark), discard(value). A builder releases what it still holds
// when the reader fails.
template <typename Builder>
class Reader {
 public:
  using Value = typename Builder::Value;
  Reader(std::string_view text, Builder& b) : s_(text), b_(b) {}

  // The budget is one more than the limit because enter lowers it before testing for zero. With a
  // limit of 2 it starts at 3: two nested arrays bring it to 1, and a third reaches 0 and fails.
  Value read_document() {
    skip_ws();
    Value d = read_value(kMaxReadDepth + 1);
    skip_ws();
    if (p_ != s_.size()) {
      // The finished value has already left the builder's hands, so it must be given back here
      // before the throw.
      b_.discard(d);
      fail("trailing characters");
    }
    return d;
  }

 private:
  // Reports wherever p_ stands, so callers first move p_ back to the byte at fault.
  [[noreturn]] void fail(const char* what) const { throw ReadError{what, p_}; }

  bool at_end() const { return p_ >= s_.size(); }
  // The '\0' at the end spares callers a bounds check, but a NUL byte in the text looks the same;
  // at_end() tells the two apart.
  char peek() const { return at_end() ? '\0' : s_[p_]; }

  void skip_ws() {
    while (p_ < s_.size()) {
      char c = s_[p_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++p_;
    }
  }

  void expect_word(std::string_view word) {
    // substr stops at the end of the text, so a cut-off "tru" compares unequal. What follows the
    // word is left to the caller: "truex" fails there as trailing characters or a missing comma.
    if (s_.substr(p_, word.size()) != word) fail("invalid literal");
    p_ += word.size();
  }

  Value read_value(int budget) {
    if (at_end()) fail("unexpected end of input");
    switch (s_[p_]) {
      case '{': return read_object(budget);
      case '[': return read_array(budget);
      case '"':
        // read_string appends, so the shared buffer has to be emptied first. The next string value
        // overwrites it.
        str_.clear();
        read_string(str_);
        return b_.make_string(str_);
      case 't': expect_word("true"); return b_.make_bool(true);
      case 'f': expect_word("false"); return b_.make_bool(false);
      case 'n': expect_word("null"); return b_.make_null();
      default:
        if (s_[p_] == '-' || (s_[p_] >= '0' && s_[p_] <= '9')) return read_number();
        fail("expected a value");
    }
  }

  // Lowers the caller's own copy of the budget: children get the smaller number, while siblings
  // start again from the same one. This bounds the recursion.
  void enter(int& budget) {
    if (--budget == 0) fail("nesting too deep");
  }

  Value read_array(int budget) {
    enter(budget);
    ++p_;
    auto mark = b_.array_mark();
    skip_ws();
    // The empty array is settled before the loop, so inside it a comma must be followed by a value
    // and "[1,]" is refused.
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
        // p_ has already passed the byte, or the end of the text; stepping back makes both
        // at_end() and the reported position right.
        --p_;
        fail(at_end() ? "unexpected end of input" : "expected ',' or ']'");
      }
    }
  }

  Value read_object(int budget) {
    enter(budget);
    ++p_;
    auto mark = b_.object_mark();
    skip_ws();
    if (peek() == '}') {
      ++p_;
      return b_.object_end(mark);
    }
    for (;;) {
      skip_ws();
      if (peek() != '"') fail(at_end() ? "unexpected end of input" : "expected a string key");
      // A local string, not str_, because reading the value may overwrite str_ before the key is
      // pushed.
      std::string key;
      read_string(key);
      // Counted after escapes are decoded. A record descriptor stores the name length in 16 bits.
      if (key.size() > 0xFFFF) fail("object key longer than 65535 bytes");
      skip_ws();
      if (peek() != ':') fail(at_end() ? "unexpected end of input" : "expected ':'");
      ++p_;
      skip_ws();
      b_.object_push(std::move(key), read_value(budget));
      skip_ws();
      char c = peek();
      ++p_;
      if (c == '}') break;
      if (c != ',') {
        --p_;
        fail(at_end() ? "unexpected end of input" : "expected ',' or '}'");
      }
    }
    return b_.object_end(mark);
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
    // Moves only once all four digits are good, so a bad one is reported at the start of the
    // group.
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

  // Starts on the opening quote and ends past the closing one. Plain runs are appended in one
  // piece; only escapes are decoded byte by byte.
  void read_string(std::string& out) {
    ++p_;
    for (;;) {
      std::size_t start = p_;
      while (p_ < s_.size()) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and would
        // pass for control characters.
        unsigned char c = static_cast<unsigned char>(s_[p_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++p_;
      }
      out.append(s_.data() + start, p_ - start);
      if (at_end()) fail("unterminated string");
      char c = s_[p_];
      if (c == '"') {
        ++p_;
        break;
      }
      if (c != '\\') fail("control character in string");
      ++p_;
      read_escape(out);
    }
    if (out.size() > 0xFFFFFFFFull) fail("string longer than 4294967295 bytes");
  }

  void scan_digits() {
    while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') ++p_;
  }

  Value read_number() {
    std::size_t start = p_;
    bool negative = peek() == '-';
    if (negative) ++p_;
    // Nothing more is scanned after a leading zero, so "012" reads as 0 and the caller then fails
    // on the 1.
    if (peek() == '0') {
      ++p_;
    } else if (peek() >= '1' && peek() <= '9') {
      scan_digits();
    } else {
      fail("invalid number");
    }
    std::size_t int_end = p_;
    bool integral = true;
    if (peek() == '.') {
      integral = false;
      ++p_;
      if (!(peek() >= '0' && peek() <= '9')) fail("invalid number");
      scan_digits();
    }
    if (peek() == 'e' || peek() == 'E') {
      integral = false;
      ++p_;
      if (peek() == '+' || peek() == '-') ++p_;
      if (!(peek() >= '0' && peek() <= '9')) fail("invalid number");
      scan_digits();
    }
    if (integral) {
      std::uint64_t magnitude;
      if (integer_magnitude(s_.substr(start, int_end - start), negative, magnitude)) {
        // "-0" becomes the unsigned 0, so make_neg gets only numbers below zero; "-0.0" takes the
        // double path.
        if (!negative || magnitude == 0) return b_.make_uint(magnitude);
        // Subtracting in unsigned arithmetic wraps to the right bit pattern even for 2^63, whose
        // signed negation would overflow.
        return b_.make_neg(static_cast<std::int64_t>(0 - magnitude));
      }
    }
    return b_.make_double(double_value(s_.substr(start, p_ - start), start));
  }

  // False when the integer does not fit in 64 bits (it is then a double).
  static bool integer_magnitude(std::string_view t, bool negative, std::uint64_t& out) {
    std::string_view digits = negative ? t.substr(1) : t;
    std::uint64_t v = 0;
    for (char c : digits) {
      std::uint64_t dgt = static_cast<std::uint64_t>(c - '0');
      // Tested before multiplying, so v never wraps. At v = 1844674407370955161 a final 5 still
      // fits and gives UINT64_MAX, while a 6 is refused.
      if (v > (UINT64_MAX - dgt) / 10) return false;
      v = v * 10 + dgt;
    }
    if (negative && v > (1ull << 63)) return false;
    out = v;
    return true;
  }

  double double_value(std::string_view t, std::size_t start) {
    char small[64];
    std::string big;
    const char* z;
    // strtod_l needs a terminating NUL, which a view into the text lacks. Up to 63 characters are
    // copied to the stack, longer numbers to the heap.
    if (t.size() < sizeof small) {
      std::memcpy(small, t.data(), t.size());
      small[t.size()] = '\0';
      z = small;
    } else {
      big.assign(t);
      z = big.c_str();
    }
    double v = strtod_l(z, nullptr, c_locale());
    // A number such as 1e999 comes back as infinity, which JSON cannot express; p_ returns to its
    // first character for the error.
    if (!std::isfinite(v)) {
      p_ = start;
      fail("number out of range");
    }
    return v;
  }

  std::string_view s_;
  Builder& b_;
  std::size_t p_ = 0;
  std::string str_;  // scratch for string values
};

std::string describe(const ReadError& e, std::string_view text);

}  // namespace kiv::rt::json::detail
