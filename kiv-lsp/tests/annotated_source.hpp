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
  uint32_t chars = 0;
  for (std::size_t i = 0; i < fixture.size();) {
    if (fixture.substr(i, 2) == "[[") {
      open.push_back(out.spans.size());
      out.spans.push_back(Span{0, chars, chars});
      i += 2;
    } else if (fixture.substr(i, 2) == "]]" && !open.empty()) {
      out.spans[open.back()].end = chars;
      open.pop_back();
      i += 2;
    } else if (fixture[i] == '^') {
      EXPECT_FALSE(out.cursor) << "two cursors in fixture: " << fixture;
      out.cursor = chars;
      ++i;
    } else {
      // Characters, not bytes: a continuation byte adds no character.
      if ((static_cast<unsigned char>(fixture[i]) & 0xC0) != 0x80) ++chars;
      out.text.push_back(fixture[i]);
      ++i;
    }
  }
  EXPECT_TRUE(open.empty()) << "unclosed [[ in fixture: " << fixture;
  return out;
}

}  // namespace kiv::lsp::testing
