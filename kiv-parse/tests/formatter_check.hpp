#pragma once

// The properties every formatted text must have: it parses cleanly to the same
// tree (spans aside), holds the same comments, and formats to itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kiv/parse/formatter.hpp"
#include "tree_dump.hpp"

namespace kiv::parse::testing {

inline std::string tree_shape(const std::string& text, bool& clean) {
  ParseResult r = parse_text(text);
  clean = r.diagnostics.empty();
  return TreeDump(false).program(r.program);
}

inline std::vector<std::string> comment_texts(const std::string& text) {
  std::vector<std::string> out;
  for (const lex::Comment& c : lex::lex(text).comments) out.emplace_back(c.text);
  std::sort(out.begin(), out.end());
  return out;
}

// Inputs with parse errors are refused, which is tested on its own.
inline void expect_meaning_kept(const std::string& text, const std::string& label) {
  FormatResult once = format_source(text);
  if (!once.ok) return;
  bool clean_in = false, clean_out = false;
  std::string before = tree_shape(text, clean_in);
  std::string after = tree_shape(once.text, clean_out);
  EXPECT_TRUE(clean_out) << label << ": output does not parse:\n" << once.text;
  EXPECT_EQ(after, before) << label << ": tree changed; output:\n" << once.text;
  EXPECT_EQ(comment_texts(once.text), comment_texts(text)) << label << ": comments changed";
  FormatResult twice = format_source(once.text);
  ASSERT_TRUE(twice.ok) << label;
  EXPECT_EQ(twice.text, once.text) << label << ": not idempotent";
}

}  // namespace kiv::parse::testing
