#include "kiv/common/utf8.hpp"

#include <cstdint>

namespace kiv {
namespace {

struct LeadInfo {
  int length;          // total bytes of the sequence; 0 for a byte that cannot lead
  uint8_t second_lo;   // allowed range of the second byte (it is narrower after some leads)
  uint8_t second_hi;
};

LeadInfo lead_info(uint8_t b) {
  if (b < 0x80) return {1, 0, 0};
  if (b < 0xC2) return {0, 0, 0};
  if (b < 0xE0) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b < 0xF0) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b < 0xF4) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

std::u32string decode_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    uint8_t b = p[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    LeadInfo info = lead_info(b);
    if (info.length == 0) {
      out.push_back(kReplacementChar);
      ++i;
      continue;
    }
    char32_t cp = b & (0xFF >> (info.length + 1));
    std::size_t j = i + 1;
    bool complete = true;
    for (int k = 1; k < info.length; ++k, ++j) {
      uint8_t lo = k == 1 ? info.second_lo : 0x80;
      uint8_t hi = k == 1 ? info.second_hi : 0xBF;
      if (j >= n || p[j] < lo || p[j] > hi) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (p[j] & 0x3F);
    }
    // An incomplete sequence is one maximal invalid subpart: everything read so far.
    out.push_back(complete ? cp : kReplacementChar);
    i = j;
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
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
  out.reserve(chars.size());
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

}  // namespace kiv
