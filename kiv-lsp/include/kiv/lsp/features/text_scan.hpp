#pragma once
// Small scans over rendered type texts and source lines shared by the editor features.
#include <string_view>

namespace kiv::lsp {

// How the character at `i` changes the bracket depth of a type text: "(<[{" open,
// ")]}" close, and ">" closes unless it ends an arrow "=>".
inline int bracket_step(std::string_view text, std::size_t i) {
  switch (text[i]) {
    case '(': case '<': case '[': case '{': return 1;
    case ')': case ']': case '}': return -1;
    case '>': return i > 0 && text[i - 1] == '=' ? 0 : -1;
    default: return 0;
  }
}

// Trims Unicode white space at both ends (UTF-8 text).
std::string_view trim_white(std::string_view text);
std::string_view trim_white_start(std::string_view text);
std::string_view trim_white_end(std::string_view text);

}  // namespace kiv::lsp
