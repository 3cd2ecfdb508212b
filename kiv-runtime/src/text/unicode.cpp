/*
 * Applies full case mapping to UTF-8 text and answers property queries, both by binary search in
 * static tables. One loop, map_text, walks the bytes once, while the functor passed to it supplies
 * an ASCII shortcut and the mapping of other code points. Lower-casing a capital sigma depends on
 * its neighbours, so the functor receives the whole buffer and the unit's bounds. No state is kept
 * between calls.
 */
#include "text/unicode.hpp"

#include <algorithm>
#include <iterator>

#include "text/utf8.hpp"

namespace kiv::rt::unicode {
namespace {

struct CaseMapping {
  char32_t cp;
  uint32_t len;
  char32_t to[3];
};

struct CodePointRange {
  char32_t first;
  char32_t last;
};

#include "unicode_tables.inc"

// Finds the first range starting after c, so only the range before it can hold c. This needs the
// table sorted and free of overlaps.
template <size_t N>
bool in_ranges(const CodePointRange (&ranges)[N], char32_t c) {
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                             [](char32_t v, const CodePointRange& r) { return v < r.first; });
  return it != std::begin(ranges) && c <= std::prev(it)->last;
}

template <size_t N>
const CaseMapping* find_mapping(const CaseMapping (&maps)[N], char32_t c) {
  auto it =
      std::lower_bound(std::begin(maps), std::end(maps), c, [](const CaseMapping& m, char32_t v) { return m.cp < v; });
  return it != std::end(maps) && it->cp == c ? it : nullptr;
}

constexpr char32_t kCapitalSigma = 0x3A3;
constexpr char32_t kFinalSigma = 0x3C2;

// A malformed byte is neither cased nor ignorable, so it ends the sigma search in either
// direction.
bool cased_at(char32_t c) { return c != utf8::kInvalid && is_cased(c); }
bool ignorable_at(char32_t c) { return c != utf8::kInvalid && is_case_ignorable(c); }

// The final-sigma context: a cased letter before (skipping case-ignorables) and
// none after.
bool is_final_sigma(const uint8_t* bytes, size_t len, size_t start, size_t end) {
  size_t i = start;
  bool before = false;
  while (i > 0) {
    char32_t c = utf8::prev(bytes, i);
    if (ignorable_at(c)) continue;
    before = cased_at(c);
    break;
  }
  if (!before) return false;
  // Starts behind the sigma itself. In "ΟΔΟΣ" nothing follows, so the last letter becomes final; a
  // lone "Σ" already failed the test for a letter before it.
  size_t j = end;
  while (j < len) {
    char32_t c = utf8::next(bytes, len, j);
    if (ignorable_at(c)) continue;
    return !cased_at(c);
  }
  return true;
}

template <typename MapFn>
void map_text(const uint8_t* bytes, size_t len, std::string& out, MapFn map_cp) {
  out.reserve(out.size() + len);
  for (size_t i = 0; i < len;) {
    uint8_t b = bytes[i];
    if (b < 0x80) {
      out.push_back(char(map_cp.ascii(b)));
      ++i;
      continue;
    }
    size_t start = i;
    char32_t c = utf8::next(bytes, len, i);
    // next has moved i by one byte only, so decoding resumes at the very next byte.
    if (c == utf8::kInvalid) {
      out.push_back(char(b));
      continue;
    }
    map_cp(bytes, len, start, i, c, out);
  }
}

struct UpperFn {
  static uint8_t ascii(uint8_t b) { return b >= 'a' && b <= 'z' ? b - 32 : b; }
  void operator()(const uint8_t*, size_t, size_t, size_t, char32_t c, std::string& out) const {
    const CaseMapping* m = find_mapping(UPPER_MAPPINGS, c);
    if (!m) return utf8::append(out, c);
    for (uint32_t k = 0; k < m->len; ++k) utf8::append(out, m->to[k]);
  }
};

struct LowerFn {
  static uint8_t ascii(uint8_t b) { return b >= 'A' && b <= 'Z' ? b + 32 : b; }
  void operator()(const uint8_t* bytes, size_t len, size_t start, size_t end, char32_t c, std::string& out) const {
    // Must precede the lookup, which sees one code point without its context.
    if (c == kCapitalSigma && is_final_sigma(bytes, len, start, end)) return utf8::append(out, kFinalSigma);
    const CaseMapping* m = find_mapping(LOWER_MAPPINGS, c);
    if (!m) return utf8::append(out, c);
    for (uint32_t k = 0; k < m->len; ++k) utf8::append(out, m->to[k]);
  }
};

}  // namespace

bool is_white_space_table(char32_t c) { return in_ranges(WHITE_SPACE_RANGES, c); }

bool is_cased(char32_t c) { return in_ranges(CASED_RANGES, c); }
bool is_case_ignorable(char32_t c) { return in_ranges(CASE_IGNORABLE_RANGES, c); }

void to_upper(const uint8_t* bytes, size_t len, std::string& out) { map_text(bytes, len, out, UpperFn{}); }
void to_lower(const uint8_t* bytes, size_t len, std::string& out) { map_text(bytes, len, out, LowerFn{}); }

}  // namespace kiv::rt::unicode
