#include "features/unicode_trim.hpp"

#include <cstddef>

#include "kiv/common/unicode.hpp"
#include "kiv/common/utf8.hpp"

namespace kiv::lsp {
namespace {

// Whether the character at byte `at` is white space; `length` gets its size. An
// invalid sequence decodes to U+FFFD, which is none.
bool white_space_at(std::string_view s, std::size_t at, std::size_t& length) {
  return is_white_space(decode_utf8_at(s, at, length));
}

}  // namespace

std::string_view trim_start(std::string_view s) {
  std::size_t at = 0, length = 0;
  while (at < s.size() && white_space_at(s, at, length)) at += length;
  return s.substr(at);
}

std::size_t find_white_space(std::string_view s) {
  for (std::size_t at = 0, length = 0; at < s.size(); at += length)
    if (white_space_at(s, at, length)) return at;
  return s.size();
}

// Invalid sequences cannot be split reliably from the end, so this walks forwards.
std::string_view trim_end(std::string_view s) {
  std::size_t end = 0;
  for (std::size_t at = 0, length = 0; at < s.size(); at += length)
    if (!white_space_at(s, at, length)) end = at + length;
  return s.substr(0, end);
}

}  // namespace kiv::lsp
