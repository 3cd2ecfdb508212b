#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kiv/lex/lexer.hpp"

namespace kiv::lex::testing {

// Checks what must hold for every input: exactly one Eof, last; every span
// inside the text; top-level starts non-decreasing; every hole ends in Eof.
inline void expect_invariants(const LexedSource& lexed, std::string_view label) {
  SCOPED_TRACE(std::string(label));
  const auto size = static_cast<uint32_t>(lexed.char_count);
  auto check_span = [&](const Token& t) {
    EXPECT_LE(t.start, t.end);
    EXPECT_LE(t.end, size);
    EXPECT_GE(lexed.column(t), 1u);
  };
  ASSERT_FALSE(lexed.tokens.empty());
  EXPECT_EQ(lexed.tokens.back().kind, TokenKind::Eof);
  uint32_t prev_start = 0;
  for (std::size_t i = 0; i < lexed.tokens.size(); ++i) {
    const Token& t = lexed.tokens[i];
    if (i + 1 < lexed.tokens.size()) {
      EXPECT_NE(t.kind, TokenKind::Eof) << "Eof at " << i;
    }
    check_span(t);
    EXPECT_GE(t.start, prev_start) << "token " << i;
    prev_start = t.start;
  }
  for (const InterpPart& part : lexed.interp_parts) {
    if (part.kind == InterpPart::Kind::Literal) {
      EXPECT_FALSE(part.text.empty());
      continue;
    }
    auto hole = lexed.tokens_of(part);
    ASSERT_FALSE(hole.empty());
    EXPECT_EQ(hole.back().kind, TokenKind::Eof);
    for (const Token& t : hole) {
      check_span(t);
      EXPECT_FALSE(t.newline_before);
    }
  }
  for (const Comment& c : lexed.comments) {
    EXPECT_LE(c.span.start, c.span.end);
    EXPECT_LE(c.span.end, size);
  }
}

inline LexedSource lex_checked(std::string_view source) {
  LexedSource lexed = lex(source);
  expect_invariants(lexed, source);
  return lexed;
}

// The kinds of the top-level tokens in their debug forms, space-separated.
inline std::string kinds_of(const LexedSource& lexed) {
  std::string out;
  for (const Token& t : lexed.tokens) {
    if (!out.empty()) out += ' ';
    out += debug_kind(t, lexed);
  }
  return out;
}

}  // namespace kiv::lex::testing
