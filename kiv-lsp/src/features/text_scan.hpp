#pragma once
// The bracket depth of rendered type texts, shared by the scans over them.
#include <string_view>

namespace kiv::lsp {

// How the character at `i` changes the bracket depth of a type text: "(<[{" open,
// ")]}" close, and ">" closes unless it ends an arrow "=>".
inline int bracket_step(std::string_view text, std::size_t i) {
  switch (text[i]) {
    case '(':
    case '<':
    case '[':
    case '{': return 1;
    case ')':
    case ']':
    case '}': return -1;
    case '>': return i > 0 && text[i - 1] == '=' ? 0 : -1;
    default: return 0;
  }
}

}  // namespace kiv::lsp
