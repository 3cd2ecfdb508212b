#pragma once
// Scanning Kiv source text for brackets and commas outside string literals, as
// the bracket fallbacks and the call search of signature help need it.
#include <cstddef>
#include <string_view>

#include "kiv/common/utf8.hpp"

namespace kiv::lsp {

// Calls `visit(c)` with the first byte of each character of `text[from, to)` in
// turn, until it returns false. Characters are split as the lexer splits them (a
// maximal invalid subsequence is one), so counts and escapes agree with its
// positions. `from` must start a character.
template <class Visit>
void for_each_char(std::string_view text, std::size_t from, std::size_t to, Visit visit) {
  if (to > text.size()) to = text.size();
  for (std::size_t at = from, length = 0; at < to; at += length) {
    decode_utf8_at(text, at, length);
    if (!visit(text[at])) return;
  }
}

// Steps through the characters of a text (fed their first bytes only) keeping track
// of double-quoted strings, in which a backslash skips the next character, and of
// the depth of "([{" against ")]}". Every character that matters is ASCII, so
// feeding first bytes gives the same answers as decoding.
struct SourceScan {
  bool in_string = false;
  bool escaped = false;
  int depth = 0;

  // Whether `c` is code outside strings (not a quote), after updating the state.
  bool step(char c) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      return false;
    }
    if (c == '"') {
      in_string = true;
      return false;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if (c == ')' || c == ']' || c == '}') --depth;
    return true;
  }
};

}  // namespace kiv::lsp
