#pragma once
// Matching brackets found by scanning the text alone, for documents whose
// syntax gives nothing better (folding and selection fall back to it).
#include <cstdint>
#include <string_view>
#include <vector>

namespace kiv::lsp {

struct BracketPair {
  uint32_t open = 0;   // character offset of "(", "[" or "{"
  uint32_t close = 0;  // character offset of the closer that popped it
};

// Pairs in the order of their closers. Brackets inside double-quoted strings
// (where a backslash escapes the next character) do not count; the kinds of
// opener and closer are not compared; an unmatched closer or opener gives nothing.
std::vector<BracketPair> bracket_pairs(std::string_view text);

}  // namespace kiv::lsp
