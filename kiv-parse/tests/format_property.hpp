#pragma once

// The properties every formatted text must have: it parses cleanly to the same
// tree (spans aside), holds the same comments, and formats to itself. Free of
// gtest so the fuzz target checks exactly what the tests check.

#include <algorithm>
#include <string>
#include <vector>

#include "kiv/parse/formatter.hpp"
#include "tree_dump.hpp"

namespace kiv::parse::testing {

inline std::string tree_shape(const std::string& text, bool& clean) {
  ParseResult r = parse_text(text);
  clean = r.diagnostics.empty();
  return TreeDump(false, true).program(r.program);
}

inline std::vector<std::string> comment_texts(const std::string& text) {
  std::vector<std::string> out;
  for (const lex::Comment& c : lex::lex(text).comments) out.emplace_back(c.text);
  std::sort(out.begin(), out.end());
  return out;
}

// The first broken property, or "" when all hold. Inputs with parse errors
// are refused, which is tested on its own. The formatter checks its own output
// and leaves a text it cannot print faithfully as it is; for known inputs that
// refusal is a fault of the printers too, unless the caller takes it through
// `refused`.
inline std::string format_property_failure(const std::string& text, bool* refused = nullptr) {
  FormatResult once = format_source(text);
  if (once.unfaithful && refused) *refused = true;
  if (!once.ok) return once.unfaithful && !refused ? "formatter refused a text that parses" : "";
  bool clean_in = false, clean_out = false;
  std::string before = tree_shape(text, clean_in);
  std::string after = tree_shape(once.text, clean_out);
  if (!clean_out) return "output does not parse:\n" + once.text;
  if (after != before)
    return "tree changed; output:\n" + once.text + "\ntree before:\n" + before + "\ntree after:\n" + after;
  if (comment_texts(once.text) != comment_texts(text)) return "comments changed; output:\n" + once.text;
  FormatResult twice = format_source(once.text);
  if (!twice.ok) return "output refused on the second pass:\n" + once.text;
  if (twice.text != once.text) return "not idempotent; first:\n" + once.text + "\nsecond:\n" + twice.text;
  return "";
}

}  // namespace kiv::parse::testing
