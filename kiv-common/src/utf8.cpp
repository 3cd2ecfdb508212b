/*
 * Converts between UTF-8 and UTF-32 and checks bytes for validity. Decoding and validation share
 * lead_info, which gives a sequence's length and the range of its second byte, so they agree on
 * what is invalid. Both pass over plain ASCII eight bytes at a time and fall back to single
 * characters at the first word that needs a closer look. Encoding replaces what is not a Unicode
 * scalar value with U+FFFD.
 */
#include "kiv/common/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace kiv {
namespace {

struct LeadInfo {
  int length;         // total bytes of the sequence; 0 for a byte that cannot lead
  uint8_t second_lo;  // allowed range of the second byte (it is narrower after some leads)
  uint8_t second_hi;
};

LeadInfo lead_info(uint8_t b) {
  if (b < 0x80) return {1, 0, 0};
  // 0x80 to 0xBF are continuation bytes; 0xC0 and 0xC1 could only spell characters that fit in one
  // byte.
  if (b < 0xC2) return {0, 0, 0};
  if (b < 0xE0) return {2, 0x80, 0xBF};
  // A second byte below 0xA0 would be an overlong form of a character under U+0800.
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  // A second byte above 0x9F would give a surrogate, U+D800 to U+DFFF.
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b < 0xF0) return {3, 0x80, 0xBF};
  // A second byte below 0x90 would be an overlong form of a character under U+10000.
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b < 0xF4) return {4, 0x80, 0xBF};
  // A second byte above 0x8F would pass U+10FFFF.
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// One character starting with the non-ASCII byte p[i]; an invalid or incomplete
// sequence is one maximal invalid subpart: everything read up to the bad byte.
char32_t decode_sequence(const uint8_t* p, std::size_t n, std::size_t i, std::size_t& length) {
  const uint8_t b = p[i];
  LeadInfo info = lead_info(b);
  if (info.length == 0) {
    length = 1;
    return kReplacementChar;
  }
  // Keeps the payload bits of the lead. For E2 82 AC the mask is 0x0F, leaving 2; the next bytes
  // make it 0x82 and then 0x20AC.
  char32_t cp = b & (0xFF >> (info.length + 1));
  std::size_t j = i + 1;
  for (int k = 1; k < info.length; ++k, ++j) {
    uint8_t lo = k == 1 ? info.second_lo : 0x80;
    uint8_t hi = k == 1 ? info.second_hi : 0xBF;
    if (j >= n || p[j] < lo || p[j] > hi) {
      // The bad byte is not counted, so it is decoded afresh: C2 61 gives U+FFFD with length 1,
      // then the letter a.
      length = j - i;
      return kReplacementChar;
    }
    cp = (cp << 6) | (p[j] & 0x3F);
  }
  length = j - i;
  return cp;
}

constexpr uint64_t kHighBits = 0x8080808080808080ull;

template <bool kNewlines>
std::u32string decode(std::string_view bytes, std::vector<uint32_t>* newlines) {
  // Decoded through a small buffer appended in blocks, so the output is written
  // once (no zero fill of the whole string first).
  std::u32string out;
  // A character takes at least one byte, so the output never outgrows this.
  out.reserve(bytes.size());
  constexpr std::size_t kBuffer = 1024;
  char32_t buf[kBuffer];
  char32_t* w = buf;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII go eight bytes at a time.
    while (i + 8 <= n) {
      // Flushes unless eight slots are free, since a whole word is written below without further
      // checks.
      if (w > buf + kBuffer - 8) {
        out.append(buf, static_cast<std::size_t>(w - buf));
        w = buf;
      }
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      if (word & kHighBits) break;
      if constexpr (kNewlines) {
        // A newline byte becomes zero in x, and the test below detects a zero byte. Such a word is
        // left to the single-character path, which records the newline's index.
        const uint64_t x = word ^ 0x0A0A0A0A0A0A0A0Aull;
        if ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) break;
      }
      for (int k = 0; k < 8; ++k) w[k] = p[i + k];
      w += 8;
      i += 8;
    }
    // The ASCII run may have filled the buffer; the one character below needs room.
    if (w > buf + kBuffer - 8) {
      out.append(buf, static_cast<std::size_t>(w - buf));
      w = buf;
    }
    if (i >= n) break;
    uint8_t b = p[i];
    if (b < 0x80) {
      if constexpr (kNewlines) {
        // The index counts characters already flushed plus those waiting in the buffer.
        if (b == '\n') newlines->push_back(static_cast<uint32_t>(out.size() + (w - buf)));
      }
      *w++ = b;
      ++i;
      continue;
    }
    std::size_t length;
    *w++ = decode_sequence(p, n, i, length);
    i += length;
  }
  out.append(buf, static_cast<std::size_t>(w - buf));
  return out;
}

}  // namespace

std::u32string decode_utf8(std::string_view bytes) { return decode<false>(bytes, nullptr); }

char32_t decode_utf8_at(std::string_view bytes, std::size_t at, std::size_t& length) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  if (p[at] < 0x80) {
    length = 1;
    return p[at];
  }
  return decode_sequence(p, bytes.size(), at, length);
}

bool is_ascii(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & kHighBits) return false;
  }
  for (; i < n; ++i)
    if (p[i] >= 0x80) return false;
  return true;
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      if (!(word & kHighBits)) {
        i += 8;
        continue;
      }
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    LeadInfo info = lead_info(p[i]);
    // The length check comes first so that the continuation bytes read below exist.
    if (info.length == 0 || i + info.length > n) return false;
    if (p[i + 1] < info.second_lo || p[i + 1] > info.second_hi) return false;
    for (int k = 2; k < info.length; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    i += info.length;
  }
  return true;
}

std::u32string decode_utf8(std::string_view bytes, std::vector<uint32_t>& newlines) {
  return decode<true>(bytes, &newlines);
}

// Splits the character into six-bit groups from the top: U+00E4 becomes C3 A4.
void append_utf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view chars) {
  std::string out;
  // A lower bound, exact for ASCII; longer characters may make the string grow.
  out.reserve(chars.size());
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

}  // namespace kiv
