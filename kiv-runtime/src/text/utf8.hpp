// UTF-8 stepping, decoding and encoding shared by the string, number and JSON
// code. Decoding is lenient: a byte that does not start a well-formed sequence
// stands for itself as one unit, so that counting never reads past the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kiv::rt::utf8 {

inline constexpr char32_t kInvalid = 0xFFFFFFFF;

// Length of the well-formed sequence starting at p[0], or 0 when there is none.
inline size_t sequence_length(const uint8_t* p, size_t avail) {
  uint8_t b = p[0];
  if (b < 0x80) return 1;
  auto cont = [&](size_t i) { return i < avail && (p[i] & 0xC0) == 0x80; };
  if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    if (avail < 2) return 0;
    uint8_t b1 = p[1];
    if (b == 0xE0 && b1 < 0xA0) return 0;
    if (b == 0xED && b1 > 0x9F) return 0;  // surrogates
    return cont(1) && cont(2) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (avail < 2) return 0;
    uint8_t b1 = p[1];
    if (b == 0xF0 && b1 < 0x90) return 0;
    if (b == 0xF4 && b1 > 0x8F) return 0;
    return cont(1) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// Decodes the unit at bytes[i] and advances i past it. A malformed byte yields
// kInvalid and advances by one.
inline char32_t next(const uint8_t* bytes, size_t len, size_t& i) {
  const uint8_t* p = bytes + i;
  size_t n = sequence_length(p, len - i);
  switch (n) {
    case 1: i += 1; return p[0];
    case 2: i += 2; return char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
    case 3: i += 3; return char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    case 4:
      i += 4;
      return char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    default: i += 1; return kInvalid;
  }
}

// Decodes the unit that ends just before bytes[i] and moves i back to its start.
inline char32_t prev(const uint8_t* bytes, size_t& i) {
  size_t start = i - 1;
  size_t back = 0;
  while (start > 0 && back < 3 && (bytes[start] & 0xC0) == 0x80) {
    --start;
    ++back;
  }
  size_t j = start;
  char32_t c = next(bytes, i, j);
  if (j != i) {  // not one well-formed sequence: the last byte stands alone
    i -= 1;
    return kInvalid;
  }
  i = start;
  return c;
}

inline bool is_scalar(int64_t c) { return c >= 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

inline size_t encode(char32_t c, uint8_t out[4]) {
  if (c < 0x80) {
    out[0] = uint8_t(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = uint8_t(0xC0 | (c >> 6));
    out[1] = uint8_t(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = uint8_t(0xE0 | (c >> 12));
    out[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
    out[2] = uint8_t(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = uint8_t(0xF0 | (c >> 18));
  out[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
  out[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
  out[3] = uint8_t(0x80 | (c & 0x3F));
  return 4;
}

inline void append(std::string& out, char32_t c) {
  uint8_t buf[4];
  size_t n = encode(c, buf);
  out.append(reinterpret_cast<const char*>(buf), n);
}

inline bool is_valid(const uint8_t* bytes, size_t len) {
  for (size_t i = 0; i < len;) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    size_t n = sequence_length(bytes + i, len - i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Moves i past the unit at bytes[i], at once over ASCII.
inline void skip(const uint8_t* bytes, size_t len, size_t& i) {
  if (bytes[i] < 0x80) ++i;
  else next(bytes, len, i);
}

// Number of units (code points, malformed bytes counted one each) in the text.
inline size_t count(const uint8_t* bytes, size_t len) {
  size_t n = 0;
  for (size_t i = 0; i < len; ++n) skip(bytes, len, i);
  return n;
}

}  // namespace kiv::rt::utf8
