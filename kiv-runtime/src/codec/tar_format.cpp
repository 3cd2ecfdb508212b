/*
 * Decodes one 512-byte tar header block into an EntryMeta. parse_header turns away short and
 * all-zero blocks, then reads fields at fixed offsets, with field_text cutting out the text fields
 * and parse_size reading the octal size. A malformed size comes out as 0, not as an error.
 */
#include "codec/tar_format.hpp"

#include <cstring>

#include "text/utf8_lossy.hpp"

namespace kiv::rt::tar {

namespace {
std::string field_text(const uint8_t* p, size_t width) {
  const void* nul = std::memchr(p, 0, width);
  // A field filled to its full width has no NUL, so the width bounds it.
  size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - p) : width;
  return std::string(reinterpret_cast<const char*>(p), n);
}

bool is_space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }
}  // namespace

uint64_t parse_size(const uint8_t* field, size_t width) {
  size_t end = 0;
  while (end < width && field[end] != 0 && field[end] != ' ') ++end;
  size_t b = 0, e = end;
  while (b < e && is_space(field[b])) ++b;
  while (e > b && is_space(field[e - 1])) --e;
  if (b < e && field[b] == '+') ++b;
  if (b == e) return 0;
  uint64_t v = 0;
  for (size_t i = b; i < e; ++i) {
    uint8_t c = field[i];
    if (c < '0' || c > '7') return 0;
    // Past this limit the shift would drop high bits, so an overflowing size reads as 0.
    if (v > (UINT64_MAX >> 3)) return 0;
    v = (v << 3) | static_cast<uint64_t>(c - '0');
  }
  return v;
}

std::optional<EntryMeta> parse_header(const uint8_t* block, size_t n) {
  if (n < BLOCK) return std::nullopt;
  bool all_zero = true;
  for (size_t i = 0; i < BLOCK; ++i) {
    if (block[i] != 0) {
      all_zero = false;
      break;
    }
  }
  if (all_zero) return std::nullopt;
  EntryMeta meta;
  std::string name = field_text(block, 100);
  std::string prefix = field_text(block + 345, 155);
  // Prefix "a/b" with name "c" gives "a/b/c".
  if (!prefix.empty()) name = prefix + "/" + name;
  meta.name = utf8_lossy(name);
  meta.size = parse_size(block + 124, 12);
  meta.typeflag = block[156];
  if (is_link(meta.typeflag)) meta.link_target = utf8_lossy(field_text(block + 157, 100));
  return meta;
}

}  // namespace kiv::rt::tar
