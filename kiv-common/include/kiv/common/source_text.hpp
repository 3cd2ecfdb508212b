#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// A source text as the front end reads it: valid UTF-8, addressed by character
// (code point) index, the unit of every span. Invalid input is replaced once,
// each maximal invalid subsequence by U+FFFD as decode_utf8 does; valid input
// is only viewed, so it must outlive this value. Pure ASCII needs no index at
// all; other texts get two small tables (one entry per 64 bytes and per 64
// characters) instead of a decoded copy.
class SourceText {
 public:
  SourceText() : SourceText(std::string_view()) {}
  explicit SourceText(std::string_view bytes);
  SourceText(SourceText&&) noexcept = default;
  SourceText& operator=(SourceText&&) noexcept = default;

  std::string_view bytes() const { return bytes_; }
  uint32_t char_count() const { return chars_; }
  bool ascii() const { return ascii_; }

  // Character index of a byte offset at a character boundary (or the end).
  uint32_t char_of(std::size_t byte) const { return ascii_ ? static_cast<uint32_t>(byte) : char_of_slow(byte); }
  // Byte offset of a character index (`char_count()` gives the byte length).
  std::size_t byte_of(uint32_t ch) const { return ascii_ ? ch : byte_of_slow(ch); }
  // The character at an index below `char_count()`.
  char32_t at(uint32_t ch) const {
    return ascii_ ? static_cast<unsigned char>(bytes_[ch]) : decode_at(byte_of_slow(ch));
  }
  // The UTF-8 bytes of the characters [from, to).
  std::string_view slice(uint32_t from, uint32_t to) const {
    std::size_t b = byte_of(from);
    return bytes_.substr(b, byte_of(to) - b);
  }
  char32_t decode_at(std::size_t byte) const;

 private:
  uint32_t char_of_slow(std::size_t byte) const;
  std::size_t byte_of_slow(uint32_t ch) const;

  std::unique_ptr<std::string> repaired_;  // stable address, so moves keep `bytes_` valid
  std::string_view bytes_;
  uint32_t chars_ = 0;
  bool ascii_ = true;
  std::vector<uint32_t> chars_before_block_;  // characters before byte 64 k
  std::vector<uint32_t> bytes_before_run_;    // byte offset of character 64 k
};

// Length in bytes of the valid UTF-8 sequence that `lead` begins.
inline std::size_t utf8_length(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

}  // namespace kiv
