#pragma once

#include "kiv/lex/lexer.hpp"

namespace kiv::lex {

// Fills `newline_before` and `column` of every token, hole tokens included
// (their `newline_before` stays false).
void fill_positions(LexedSource& source);

}  // namespace kiv::lex
