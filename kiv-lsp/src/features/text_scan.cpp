/*
 * Trims Unicode white space from the ends of UTF-8 text and returns views into the caller's bytes,
 * so a result is valid only as long as those bytes are. Both directions decode one character at a
 * time through char_at and stop at the first that is not white space.
 */
#include "kiv/lsp/features/text_scan.hpp"

#include "kiv/common/unicode.hpp"
#include "kiv/common/utf8.hpp"

namespace kiv::lsp {
namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The character that begins at `at`, and its length in bytes.
char32_t char_at(std::string_view text, std::size_t at, std::size_t& length) {
  length = 1;
  while (at + length < text.size() && is_continuation(static_cast<unsigned char>(text[at + length]))) ++length;
  std::u32string decoded = decode_utf8(text.substr(at, length));
  return decoded.empty() ? kReplacementChar : decoded.front();
}

}  // namespace

std::string_view trim_white_start(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = 0;
    if (!is_white_space(char_at(text, at, length))) break;
    at += length;
  }
  return text.substr(at);
}

std::string_view trim_white_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Steps back to the character's first byte. With "a" followed by the bytes E2 80 83, end is 4,
    // start moves from 3 to 1, and the cut falls at 1.
    std::size_t start = end - 1;
    while (start > 0 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    std::size_t length = 0;
    if (!is_white_space(char_at(text, start, length))) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_white(std::string_view text) { return trim_white_end(trim_white_start(text)); }

}  // namespace kiv::lsp
