/*
 * Feeds the lexer random mixes and then very long or deeply nested texts; the tests compare no
 * tokens themselves but leave every judgement to lex_checked.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lex_support.hpp"

namespace kiv::lex {
namespace {

// Pieces that exercise every rule; random mixes of them (and of raw bytes) must
// always lex to a well-formed token list.
const std::vector<std::string> kPieces = {
    " ",        "  ",
    "\n",       "\r",
    "\t",       "//c",
    "\"",       "${",
    "}",        "{",
    "(",        ")",
    "[",        "]",
    "\\",       "\\u{",
    "-",        "-5",
    "0x",       "1e",
    "1.",       "_",
    "a",        "\u00e4",
    "\u0661",   "&&",
    "||",       "??",
    ".",        "...",
    "val",      "\xFF",
    "\xE2\x82", "$",
    "?",        "#",
    "5u8",      "9999999999999999999999",
};

TEST(Robustness, RandomInputsKeepTheInvariants) {
  // The fixed seed gives the same inputs on every run, so a failing round can be reproduced.
  std::mt19937 rng(20261215);
  for (int round = 0; round < 2000; ++round) {
    std::string source;
    const int length = static_cast<int>(rng() % 60);
    for (int i = 0; i < length; ++i) {
      // About one step in eight adds a raw byte, which may be NUL or break a UTF-8 sequence.
      if (rng() % 8 == 0) {
        source.push_back(static_cast<char>(rng() % 256));
      } else {
        source += kPieces[rng() % kPieces.size()];
      }
    }
    testing::lex_checked(source);
    // Stopping at the first failure ensures that the input printed is the one that caused it.
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "input: " << ::testing::PrintToString(source);
      return;
    }
  }
}

TEST(Robustness, DeepAndLongInputs) {
  const std::vector<std::string> inputs = {
      std::string(100000, '('),
      std::string(100000, ')'),
      std::string(50000, '{') + "\n  x\n" + std::string(50000, '}'),
      "\"" + std::string(200000, 'a'),
      std::string(100000, '\n') + "x",
      [] {
        std::string s;
        // Line i is indented by i spaces, so each goes one deeper than the last, 2,003,000 bytes
        // in all.
        for (int i = 0; i < 2000; ++i) s += std::string(static_cast<std::size_t>(i), ' ') + "x\n";
        return s;
      }(),
  };
  for (const auto& input : inputs) testing::lex_checked(input);
}

}  // namespace
}  // namespace kiv::lex
