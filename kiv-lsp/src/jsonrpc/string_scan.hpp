#pragma once
// The bytes of a JSON string that plain copying must stop at, on both sides: a
// reader stops at a string's end, an escape, a control character (refused) or the
// start of a multi-byte character (validated); a writer escapes the first three
// and looks the last up as its own.
#include <bit>
#include <cstdint>
#include <cstring>

namespace kiv::lsp::jsonrpc {

// A byte a string's scan must stop at: its end, an escape, a control character
// (refused) or the start of a multi-byte character (validated).
inline bool is_string_special(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

// The first special byte at or after `p`, or `end`. Eight bytes are tested at a
// time: a byte's high bit in `hit` is set when it is special. A borrow in the
// subtractions only starts at a matching byte, so bits below the first match are
// exact and the lowest one marks it.
inline const char* find_string_special(const char* p, const char* end) {
  constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  while (end - p >= 8) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    // The first byte lowest, so that borrows run from earlier bytes to later ones.
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    std::uint64_t quote = x ^ (ones * '"'), backslash = x ^ (ones * '\\');
    std::uint64_t hit =
        (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((x - ones * 0x20) & ~x) | x) & highs;
    if (hit != 0) return p + std::countr_zero(hit) / 8;
    p += 8;
  }
  while (p != end && !is_string_special(static_cast<unsigned char>(*p))) ++p;
  return p;
}

}  // namespace kiv::lsp::jsonrpc
