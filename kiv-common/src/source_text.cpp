/*
 * Addresses the characters of a UTF-8 text by index without keeping a decoded copy. The
 * constructor repairs invalid input, then builds two sparse tables for non-ASCII text, one from
 * bytes to characters and one back. The slow lookups jump to the nearest table entry and walk at
 * most one block from there.
 */
#include "kiv/common/source_text.hpp"

#include <bit>
#include <cstring>

#include "kiv/common/utf8.hpp"

namespace kiv {
namespace {

constexpr std::size_t kBlock = 64;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Continuation bytes (10xxxxxx) among the eight bytes of a word.
int continuation_bytes(uint64_t word) { return std::popcount(word & kHighBits & ~(word << 1)); }

// Characters that begin in bytes [from, to) of valid UTF-8.
uint32_t chars_in(const char* p, std::size_t from, std::size_t to) {
  uint32_t count = 0;
  std::size_t i = from;
  for (; i + 8 <= to; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    // Eight bytes hold as many character starts as there are bytes that are not continuations.
    count += 8 - static_cast<uint32_t>(continuation_bytes(word));
  }
  for (; i < to; ++i) count += (static_cast<unsigned char>(p[i]) & 0xC0) != 0x80;
  return count;
}

}  // namespace

SourceText::SourceText(std::string_view bytes) : bytes_(bytes) {
  if (is_ascii(bytes)) {
    chars_ = static_cast<uint32_t>(bytes.size());
    return;
  }
  ascii_ = false;
  if (!is_valid_utf8(bytes)) {
    // The repaired string sits behind a pointer, so its characters keep their address when the
    // SourceText is moved and bytes_ stays valid.
    repaired_ = std::make_unique<std::string>(encode_utf8(decode_utf8(bytes)));
    bytes_ = *repaired_;
  }
  const char* p = bytes_.data();
  const std::size_t n = bytes_.size();
  chars_before_block_.reserve(n / kBlock + 1);
  bytes_before_run_.reserve(n / kBlock + 1);
  uint32_t chars = 0;
  for (std::size_t block = 0; block < n; block += kBlock) {
    chars_before_block_.push_back(chars);
    const std::size_t end = block + kBlock < n ? block + kBlock : n;
    for (std::size_t i = block; i < end; ++i) {
      if ((static_cast<unsigned char>(p[i]) & 0xC0) == 0x80) continue;
      // Records the byte where characters 0, 64, 128 and so on begin.
      if (chars % kBlock == 0) bytes_before_run_.push_back(static_cast<uint32_t>(i));
      ++chars;
    }
  }
  chars_ = chars;
}

// Needs the tables, which stay empty for ASCII text. Byte 130 lies in block 2: the count before
// byte 128 plus the characters that begin in bytes 128 and 129.
uint32_t SourceText::char_of_slow(std::size_t byte) const {
  if (byte >= bytes_.size()) return chars_;
  const std::size_t block = byte / kBlock;
  return chars_before_block_[block] + chars_in(bytes_.data(), block * kBlock, byte);
}

// Character 70 starts from the entry for character 64 and steps over six characters by their lead
// bytes.
std::size_t SourceText::byte_of_slow(uint32_t ch) const {
  if (ch >= chars_) return bytes_.size();
  std::size_t b = bytes_before_run_[ch / kBlock];
  for (uint32_t left = ch % kBlock; left > 0; --left) b += utf8_length(static_cast<unsigned char>(bytes_[b]));
  return b;
}

char32_t SourceText::decode_at(std::size_t byte) const {
  return decode_valid_utf8(reinterpret_cast<const unsigned char*>(bytes_.data()) + byte);
}

}  // namespace kiv
