#include "kiv/lsp/bracket_pairs.hpp"

namespace kiv::lsp {

std::vector<BracketPair> bracket_pairs(std::string_view text) {
  std::vector<BracketPair> pairs;
  std::vector<uint32_t> open;
  bool in_string = false;
  uint32_t chars = 0;  // characters before text[i]
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;  // continuation byte
    uint32_t at = chars++;
    if (in_string) {
      if (c == '\\') {
        if (++i == text.size()) break;
        // The escaped character may be several bytes long; it is one character.
        while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
        ++chars;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '(' || c == '[' || c == '{') {
      open.push_back(at);
    } else if ((c == ')' || c == ']' || c == '}') && !open.empty()) {
      pairs.push_back({open.back(), at});
      open.pop_back();
    }
  }
  return pairs;
}

}  // namespace kiv::lsp
