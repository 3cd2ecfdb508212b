#pragma once

// Parses small sources with the real parser for resolution and narrowing tests.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "kiv/parse/parser.hpp"

namespace kiv::check::testing {

inline parse::Program parse_source(std::string_view text) {
  parse::ParseResult parsed = parse::parse_text(text);
  for (const Diagnostic& d : parsed.diagnostics) ADD_FAILURE() << "parse error: " << d.message << " in: " << text;
  return std::move(parsed.program);
}

// The source text a span covers (tests use ASCII sources).
inline std::string covered(std::string_view text, Span span) {
  return std::string(text.substr(span.start, span.end - span.start));
}

}  // namespace kiv::check::testing
