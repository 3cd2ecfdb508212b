#pragma once

#include <cstddef>
#include <cstdint>

#include "kiv/lex/token.hpp"

namespace kiv::lex {

// The first eight characters of an ASCII word packed low byte first,
// zero-padded. No word character is NUL, so a key stands for one word of up to
// eight characters, and every keyword is shorter than that.
using WordKey = uint64_t;

// The keyword an ASCII word of `length` characters spells, if any.
bool keyword_for(WordKey key, std::size_t length, TokenKind& kind);

}  // namespace kiv::lex
