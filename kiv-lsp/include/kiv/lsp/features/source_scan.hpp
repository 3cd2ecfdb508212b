#pragma once
// Scanning Kiv source text for brackets and commas outside string literals, as
// the bracket fallbacks and the call search of signature help need it.
namespace kiv::lsp {

// Whether a byte continues a UTF-8 character rather than starting one.
inline bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Steps through the characters of a text (fed their first bytes only) keeping track
// of double-quoted strings, in which a backslash skips the next character, and of
// the depth of "([{" against ")]}". Every character that matters is ASCII, so
// feeding lead bytes gives the same answers as decoding.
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
