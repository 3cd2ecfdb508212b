#pragma once

// Checks small programs with the real parser and renders what came out in a
// form a table row can state: diagnostics and the typed spans at given texts.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "parse_helpers.hpp"

namespace kiv::check::testing {

struct Outcome {
  std::vector<std::string> diagnostics;  // "error `covered`: message"
  std::vector<TypedSpan> spans;
  bool ok = false;
};

inline std::string render(std::string_view src, const Diagnostic& d) {
  return std::string(d.is_error() ? "error `" : "warning `") + covered(src, d.span) + "`: " + d.message;
}

inline Outcome run_check(std::string_view src, Checker& checker) {
  parse::Program program = parse_source(src);
  auto result = check_program(checker, program);
  Outcome out;
  out.ok = std::holds_alternative<CheckedProgram>(result);
  for (const Diagnostic& d : checker.diagnostics) out.diagnostics.push_back(render(src, d));
  out.spans = checker.typed_spans;
  return out;
}

inline Outcome run_check(std::string_view src) {
  Checker checker;
  return run_check(src, checker);
}

// The text of the last typed span that covers exactly `text` (its `nth` occurrence, from 0).
inline bool is_word_char(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

// The `nth` occurrence of `text` that is not part of a longer name.
inline std::size_t find_word(std::string_view src, std::string_view text, std::size_t nth) {
  std::size_t pos = src.find(text);
  while (pos != std::string_view::npos) {
    bool left = pos == 0 || !is_word_char(src[pos - 1]) || !is_word_char(text.front());
    std::size_t end = pos + text.size();
    bool right = end == src.size() || !is_word_char(src[end]) || !is_word_char(text.back());
    if (left && right && nth-- == 0) return pos;
    pos = src.find(text, pos + 1);
  }
  return pos;
}

inline std::string type_at(std::string_view src, const Outcome& out, std::string_view text, std::size_t nth = 0) {
  std::size_t pos = find_word(src, text, nth);
  if (pos == std::string_view::npos) return "<text not in source>";
  std::string found = "<no typed span>";
  for (const TypedSpan& s : out.spans)
    if (s.span.start == pos && s.span.end == pos + text.size()) found = s.text;
  return found;
}

// One row of a fixture table: a program, its diagnostics, and the types of the
// typed spans at the given texts.
struct SpanWant {
  const char* text;
  const char* type;
  std::size_t nth = 0;
};

struct Case {
  const char* name;
  std::string src;
  std::vector<std::string> diagnostics;
  std::vector<SpanWant> spans;
};

using Setup = std::function<void(Checker&)>;

inline void run_table(const std::vector<Case>& cases, const Setup& setup = {}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Checker checker;
    if (setup) setup(checker);
    Outcome out = run_check(c.src, checker);
    EXPECT_EQ(out.diagnostics, c.diagnostics);
    for (const SpanWant& w : c.spans) EXPECT_EQ(type_at(c.src, out, w.text, w.nth), w.type) << w.text << " #" << w.nth;
  }
}

}  // namespace kiv::check::testing
