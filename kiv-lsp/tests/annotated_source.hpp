#pragma once
// Fixtures with their expectations written into the text: "^" marks the cursor
// (at most one) and "[[" ... "]]" mark expected ranges (in the order they open;
// they may nest). The markers are removed from the text; there is no escape, so
// a fixture writes a literal caret or "[[" some other way (e.g. "[ [").
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv/common/span.hpp"
#include "kiv/lsp/positions.hpp"

namespace kiv::lsp::testing {

struct AnnotatedSource {
  std::string text;
  std::optional<uint32_t> cursor;  // character offset
  std::vector<Span> spans;         // character offsets, file id 0

  Position cursor_position() const { return LineIndex(text).position(cursor.value_or(0)); }
  std::vector<Range> ranges() const {
    LineIndex index(text);
    std::vector<Range> out;
    for (Span s : spans) out.push_back(index.range(s));
    return out;
  }
};

inline AnnotatedSource annotated(std::string_view fixture) {
  AnnotatedSource out;
  std::vector<std::size_t> open;  // indexes into out.spans
  // Markers are placed by byte, then turned into characters as the lexer counts
  // them, so fixtures may hold invalid UTF-8.
  std::optional<std::size_t> cursor_byte;
  std::vector<std::pair<std::size_t, std::size_t>> span_bytes;
  for (std::size_t i = 0; i < fixture.size();) {
    if (fixture.substr(i, 2) == "[[") {
      open.push_back(span_bytes.size());
      span_bytes.push_back({out.text.size(), out.text.size()});
      i += 2;
    } else if (fixture.substr(i, 2) == "]]" && !open.empty()) {
      span_bytes[open.back()].second = out.text.size();
      open.pop_back();
      i += 2;
    } else if (fixture[i] == '^') {
      EXPECT_FALSE(cursor_byte) << "two cursors in fixture: " << fixture;
      cursor_byte = out.text.size();
      ++i;
    } else {
      out.text.push_back(fixture[i]);
      ++i;
    }
  }
  EXPECT_TRUE(open.empty()) << "unclosed [[ in fixture: " << fixture;
  LineIndex index(out.text);
  if (cursor_byte) out.cursor = index.char_of(*cursor_byte);
  for (auto [from, to] : span_bytes) out.spans.push_back(Span{0, index.char_of(from), index.char_of(to)});
  return out;
}

}  // namespace kiv::lsp::testing
