#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kiv::lex {

// Turns byte offsets of valid UTF-8 into character indexes by counting from the
// offset converted last. The lexer asks in almost increasing order (a string
// with holes steps back to its own start once), so each question costs about
// the bytes since the previous one. Stretches of ASCII, most of any text, cost
// a subtraction: the cursor knows a window of the text that is ASCII and how
// far the characters lag behind the bytes in it, and asking inside the window
// changes nothing.
class CharCursor {
 public:
  explicit CharCursor(std::string_view bytes)
      : p_(reinterpret_cast<const uint8_t*>(bytes.data())), size_(bytes.size()) {}

  // `byte` must lie on a character boundary (or be the end of the text).
  uint32_t char_of(std::size_t byte) {
    if (byte - ascii_begin_ <= ascii_end_ - ascii_begin_) return static_cast<uint32_t>(byte - lag_);
    return counted_char_of(byte);
  }

 private:
  // Outside the window: counts from its nearer edge, and looks for the next
  // ASCII stretch. The window's end is a character boundary too, as the byte
  // before it is ASCII.
  [[gnu::noinline]] uint32_t counted_char_of(std::size_t byte) {
    const uint32_t ch = byte > ascii_end_
                            ? static_cast<uint32_t>(ascii_end_ - lag_) + lead_bytes(ascii_end_, byte)
                            : static_cast<uint32_t>(ascii_begin_ - lag_) - lead_bytes(byte, ascii_begin_);
    ascii_begin_ = byte;
    lag_ = byte - ch;
    ascii_end_ = ascii_run_end(byte);
    return ch;
  }

  // Bytes in [from, to) that begin a character (all but 10xxxxxx).
  uint32_t lead_bytes(std::size_t from, std::size_t to) const {
    std::size_t n = to - from;
    std::size_t i = from;
    for (; i + 8 <= to; i += 8) {
      uint64_t word;
      std::memcpy(&word, p_ + i, 8);
      n -= continuation_bytes(word);
    }
    for (; i < to; ++i) n -= (p_[i] & 0xC0) == 0x80;
    return static_cast<uint32_t>(n);
  }

  // Counted by a multiply rather than a popcount, which needs no CPU feature.
  static std::size_t continuation_bytes(uint64_t word) {
    const uint64_t flags = (word & ~(word << 1) & 0x8080808080808080ull) >> 7;
    return static_cast<std::size_t>((flags * 0x0101010101010101ull) >> 56);
  }

  // How far from `from` the text is ASCII, looking a bounded way ahead so a
  // step back does not rescan the rest of the text.
  std::size_t ascii_run_end(std::size_t from) const {
    const std::size_t limit = from + kAsciiLookahead < size_ ? from + kAsciiLookahead : size_;
    std::size_t i = from;
    for (; i + 8 <= limit; i += 8) {
      uint64_t word;
      std::memcpy(&word, p_ + i, 8);
      if (word & 0x8080808080808080ull) break;
    }
    while (i < limit && p_[i] < 0x80) ++i;
    return i;
  }

  static constexpr std::size_t kAsciiLookahead = 512;

  const uint8_t* p_;
  std::size_t size_;
  std::size_t ascii_begin_ = 0;  // the bytes in [ascii_begin_, ascii_end_) are ASCII
  std::size_t ascii_end_ = 0;
  std::size_t lag_ = 0;  // bytes less characters before ascii_begin_
};

}  // namespace kiv::lex
