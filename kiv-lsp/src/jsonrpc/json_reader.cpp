#include "kiv/lsp/jsonrpc/json_reader.hpp"

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "jsonrpc/string_scan.hpp"
#include "kiv/common/utf8.hpp"

namespace kiv::lsp::jsonrpc {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool byte_in(const char* p, const char* end, unsigned lo, unsigned hi) {
  if (p >= end) return false;
  auto b = static_cast<unsigned char>(*p);
  return b >= lo && b <= hi;
}

// The length of the well-formed UTF-8 character at `p` (its first byte >= 0x80),
// or 0: no overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t utf8_length(const char* p, const char* end) {
  auto b = static_cast<unsigned char>(*p);
  auto tail = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (!byte_in(p + i, end, 0x80, 0xBF)) return false;
    return true;
  };
  if (b >= 0xC2 && b <= 0xDF) return tail(1, 2) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    unsigned lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
    return byte_in(p + 1, end, lo, hi) && tail(2, 3) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    unsigned lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
    return byte_in(p + 1, end, lo, hi) && tail(2, 4) ? 4 : 0;
  }
  return 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A float token converted as nlohmann converts it: strtod on the token with the
// locale's decimal point in place of '.'.
double to_double(const char* start, const char* end) {
  const std::lconv* conv = std::localeconv();
  char point = conv->decimal_point == nullptr ? '.' : *conv->decimal_point;
  std::string token(start, end);
  for (char& c : token)
    if (c == '.') c = point;
  return std::strtod(token.c_str(), nullptr);
}

class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool read(Json& root);

 private:
  bool at(char c) const { return p_ != end_ && *p_ == c; }
  bool take(char c) {
    if (!at(c)) return false;
    ++p_;
    return true;
  }
  void skip_whitespace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool open_container(Json& slot, Json*& next);
  bool next_slot(Json*& next);
  bool read_member_key();
  bool read_scalar(Json& slot);
  bool read_literal(std::string_view word);
  bool read_string(std::string& out);
  bool read_escape(std::string& out);
  bool read_hex4(std::uint32_t& cp);
  bool read_number(Json& slot);
  bool scan_digits();

  const char* p_;
  const char* end_;
  // The containers being filled, innermost last. Each is an element of the one
  // before it, which gains no element until it is closed, so the pointers hold.
  std::vector<Json*> open_;
  std::string key_;
};

bool Reader::read(Json& root) {
  // nlohmann skips a byte-order mark at the very start.
  if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
  Json* slot = &root;
  for (;;) {
    skip_whitespace();
    if (p_ == end_) return false;
    if (*p_ == '[' || *p_ == '{') {
      Json* inner = nullptr;
      if (!open_container(*slot, inner)) return false;
      if (inner) {
        slot = inner;
        continue;
      }
    } else if (!read_scalar(*slot)) {
      return false;
    }
    // A value is complete: close the containers it completes, then find the slot
    // of the next one.
    if (!next_slot(slot)) return false;
    if (!slot) {
      // nlohmann's lexer takes a NUL byte for the end of the input, so whatever
      // follows one after the value is ignored.
      skip_whitespace();
      return p_ == end_ || *p_ == '\0';
    }
  }
}

// Opens the array or object at `p_` in `slot`. `next` is the slot of its first
// value, or null when it is empty and so already complete.
bool Reader::open_container(Json& slot, Json*& next) {
  bool array = *p_++ == '[';
  slot = array ? Json::array() : Json::object();
  skip_whitespace();
  if (take(array ? ']' : '}')) return true;
  open_.push_back(&slot);
  if (array) {
    next = &slot.get_ref<Json::array_t&>().emplace_back();
    return true;
  }
  if (!read_member_key()) return false;
  next = &slot.get_ref<Json::object_t&>()[std::move(key_)];
  return true;
}

// After a complete value: `next` is the slot of the value that follows it, or
// null when the outermost value is complete.
bool Reader::next_slot(Json*& next) {
  for (;;) {
    if (open_.empty()) {
      next = nullptr;
      return true;
    }
    skip_whitespace();
    Json& container = *open_.back();
    bool array = container.is_array();
    if (take(',')) {
      if (array) {
        next = &container.get_ref<Json::array_t&>().emplace_back();
        return true;
      }
      skip_whitespace();
      if (!read_member_key()) return false;
      // The last of duplicate keys wins, as it does in nlohmann.
      next = &container.get_ref<Json::object_t&>()[std::move(key_)];
      return true;
    }
    if (!take(array ? ']' : '}')) return false;
    open_.pop_back();
  }
}

// `"key" :`, leaving the key in key_.
bool Reader::read_member_key() {
  if (!at('"') || !read_string(key_)) return false;
  skip_whitespace();
  return take(':');
}

bool Reader::read_scalar(Json& slot) {
  switch (*p_) {
    case '"': slot = Json::string_t(); return read_string(slot.get_ref<Json::string_t&>());
    case 't': slot = true; return read_literal("true");
    case 'f': slot = false; return read_literal("false");
    case 'n': slot = nullptr; return read_literal("null");
    default: return read_number(slot);
  }
}

bool Reader::read_literal(std::string_view word) {
  if (std::size_t(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) return false;
  p_ += word.size();
  return true;
}

// The string at `p_` (its opening quote) into `out`. Runs of plain bytes are
// appended whole; only escapes are decoded, and only multi-byte characters
// are looked at one by one.
bool Reader::read_string(std::string& out) {
  ++p_;
  out.clear();
  const char* run = p_;
  for (;;) {
    p_ = find_string_special(p_, end_);
    if (p_ == end_) return false;
    auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      out.append(run, p_);
      ++p_;
      return true;
    }
    if (c == '\\') {
      out.append(run, p_);
      ++p_;
      if (!read_escape(out)) return false;
      run = p_;
      continue;
    }
    if (c < 0x20) return false;
    std::size_t length = utf8_length(p_, end_);
    if (length == 0) return false;
    p_ += length;
  }
}

// The escape after a backslash. A \u escape of a high surrogate must be followed
// by one of a low surrogate; a low surrogate alone is refused.
bool Reader::read_escape(std::string& out) {
  if (p_ == end_) return false;
  char c = *p_++;
  switch (c) {
    case '"':
    case '\\':
    case '/': out.push_back(c); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': break;
    default: return false;
  }
  std::uint32_t cp = 0;
  if (!read_hex4(cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    std::uint32_t low = 0;
    if (!take('\\') || !take('u') || !read_hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  kiv::append_utf8(out, static_cast<char32_t>(cp));
  return true;
}

bool Reader::read_hex4(std::uint32_t& cp) {
  if (end_ - p_ < 4) return false;
  for (int i = 0; i < 4; ++i) {
    int digit = hex_value(p_[i]);
    if (digit < 0) return false;
    cp = cp << 4 | std::uint32_t(digit);
  }
  p_ += 4;
  return true;
}

// One or more digits.
bool Reader::scan_digits() {
  if (p_ == end_ || !is_digit(*p_)) return false;
  while (p_ != end_ && is_digit(*p_)) ++p_;
  return true;
}

// A number typed as nlohmann types it: an integer token is unsigned when it has
// no sign and fits 64 bits, signed when negative and fits, a double otherwise;
// a double that overflows to infinity is refused.
bool Reader::read_number(Json& slot) {
  const char* start = p_;
  bool negative = take('-');
  const char* digits = p_;
  if (!take('0') && !scan_digits()) return false;
  const char* digits_end = p_;
  bool integral = true;
  if (take('.')) {
    integral = false;
    if (!scan_digits()) return false;
  }
  if (take('e') || take('E')) {
    integral = false;
    if (!take('+')) take('-');
    if (!scan_digits()) return false;
  }
  if (integral) {
    std::uint64_t magnitude = 0;
    bool fits = true;
    for (const char* d = digits; d != digits_end && fits; ++d)
      fits = !__builtin_mul_overflow(magnitude, 10u, &magnitude) &&
             !__builtin_add_overflow(magnitude, std::uint64_t(*d - '0'), &magnitude);
    if (fits && !negative) {
      slot = Json::number_unsigned_t(magnitude);
      return true;
    }
    constexpr std::uint64_t most_negative = std::uint64_t{1} << 63;
    if (fits && magnitude <= most_negative) {
      // Negated in unsigned arithmetic: the most negative value has no positive twin.
      slot = Json::number_integer_t(~magnitude + 1);
      return true;
    }
  }
  double value = to_double(start, p_);
  if (!std::isfinite(value)) return false;
  slot = Json::number_float_t(value);
  return true;
}

}  // namespace

std::optional<Json> read_json(std::string_view text) {
  std::optional<Json> value(std::in_place);
  if (!Reader(text).read(*value)) return std::nullopt;
  return value;
}

}  // namespace kiv::lsp::jsonrpc
