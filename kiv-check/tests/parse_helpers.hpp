#pragma once

// Parses small sources with the real parser for resolution and narrowing tests.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kiv/lex/lexer.hpp"
#include "kiv/parse/parser.hpp"

namespace kiv::check::testing {

inline parse::Program parse_source(std::string_view text) {
  parse::Parser parser(lex::lex(text));
  parse::Program program = parser.parse_module();
  for (const Diagnostic& d : parser.diagnostics) ADD_FAILURE() << "parse error: " << d.message << " in: " << text;
  return program;
}

// The source text a span covers (tests use ASCII sources).
inline std::string covered(std::string_view text, Span span) {
  return std::string(text.substr(span.start, span.end - span.start));
}

}  // namespace kiv::check::testing
