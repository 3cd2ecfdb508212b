#include "text/utf8_lossy.hpp"

namespace kiv::rt {

namespace {
// Length of the valid sequence starting at i, or 0 when it is invalid; an
// invalid sequence is replaced up to (not including) the first byte that
// cannot continue it, the usual maximal-subpart rule.
size_t valid_sequence(const unsigned char* p, size_t n, size_t& bad_len) {
  unsigned char c = p[0];
  bad_len = 1;
  if (c < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) need = 1;
  else if (c == 0xE0) {
    need = 2;
    lo = 0xA0;
  } else if (c >= 0xE1 && c <= 0xEC) need = 2;
  else if (c == 0xED) {
    need = 2;
    hi = 0x9F;
  } else if (c >= 0xEE && c <= 0xEF) need = 2;
  else if (c == 0xF0) {
    need = 3;
    lo = 0x90;
  } else if (c >= 0xF1 && c <= 0xF3) need = 3;
  else if (c == 0xF4) {
    need = 3;
    hi = 0x8F;
  } else return 0;
  for (size_t k = 1; k <= need; ++k) {
    if (k >= n) return 0;
    unsigned char b = p[k];
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
    bad_len = k + 1;
  }
  return need + 1;
}
}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  std::string out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    size_t run = i;
    while (run < n && p[run] < 0x80) ++run;
    out.append(bytes.data() + i, run - i);
    i = run;
    if (i >= n) break;
    size_t bad = 1;
    size_t len = valid_sequence(p + i, n - i, bad);
    if (len) {
      out.append(bytes.data() + i, len);
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += bad;
    }
  }
  return out;
}

}  // namespace kiv::rt
