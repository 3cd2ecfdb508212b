/*
 * Tests the edit that adds a name to a document's imports by applying it and comparing the whole
 * resulting text. In the table the name joins an import of the same module, goes on a new import
 * line, or needs no edit. A second test pins the raw positions, which count UTF-16 units.
 */
#include <gtest/gtest.h>

#include "kiv/lsp/features/import_edits.hpp"
#include "kiv/lsp/positions.hpp"

namespace kiv::lsp {
namespace {

// Works on its own copy of the text. Both ends become byte offsets before the replace, since the
// index describes the text as it was.
std::string applied(std::string text, const TextEdit& edit) {
  LineIndex index(text);
  std::size_t from = index.byte_of(index.offset(edit.range.start));
  std::size_t to = index.byte_of(index.offset(edit.range.end));
  return text.replace(from, to - from, edit.new_text);
}

TEST(ImportEdit, AppliedToTheText) {
  struct Case {
    std::string what, text, name, module;
    std::optional<std::string> expected;  // none: no edit
  };
  std::vector<Case> cases = {
      {"empty document", "", "readFile", "std/fs", "import { readFile } from \"std/fs\"\n"},
      {"no import", "val x = 1\n", "f", "m", "import { f } from \"m\"\nval x = 1\n"},
      {"below the last import", "// a\n\nimport { a } from \"x\"\nimport { b } from \"y\"\nval z = 1\n", "f", "std/fs",
       "// a\n\nimport { a } from \"x\"\nimport { b } from \"y\"\nimport { f } from \"std/fs\"\nval z = 1\n"},
      {"added to two names", "import { a, b  } from \"m\"\n", "f", "m", "import { a, b, f  } from \"m\"\n"},
      {"first of two imports of the module", "import { a } from \"m\"\nimport { b } from \"m\"\n", "f", "m",
       "import { a, f } from \"m\"\nimport { b } from \"m\"\n"},
      {"already imported", "import { a, f } from \"m\"\n", "f", "m", std::nullopt},
      {"alias equal to the name", "import { g as f } from \"m\"\n", "f", "m", std::nullopt},
      {"imported from another module only", "import { f } from \"other\"\n", "f", "m",
       "import { f } from \"other\"\nimport { f } from \"m\"\n"},
      {"brace on a later line", "import {\n  a,\n} from \"m\"\n", "f", "m", std::nullopt},
      {"astral characters before the point",
       "import { \xF0\x9D\x90\x80"
       "a } from \"m\"\n",
       "f", "m",
       "import { \xF0\x9D\x90\x80"
       "a, f } from \"m\"\n"},
      {"last import without a line feed", "import { a } from \"x\"", "f", "m",
       "import { a } from \"x\"\nimport { f } from \"m\"\n"},
      {"last import over several lines", "import {\n  a,\n} from \"x\"\nval z = 1\n", "f", "m",
       "import {\n  a,\n} from \"x\"\nimport { f } from \"m\"\nval z = 1\n"},
  };
  for (const auto& c : cases) {
    auto edit = import_edit(c.text, c.name, c.module);
    // Stops the test if only one side has an edit, so neither optional is dereferenced while empty
    // below.
    ASSERT_EQ(edit.has_value(), c.expected.has_value()) << c.what;
    if (!edit) continue;
    // An empty range means the edit only inserts and overwrites nothing.
    EXPECT_EQ(edit->range.start, edit->range.end) << c.what;
    EXPECT_EQ(applied(c.text, *edit), *c.expected) << c.what;
  }
}

TEST(ImportEdit, PositionsCountUtf16Units) {
  auto edit = import_edit("import { \xF0\x9D\x90\x80 } from \"m\"\n", "f", "m");
  ASSERT_TRUE(edit);
  // The text up to the letter takes 9 units and the letter units 9 and 10, so the insertion is at
  // 11; code points would give 10, bytes 13.
  EXPECT_EQ(edit->range.start, (Position{0, 11}));  // the astral letter counts two
  EXPECT_EQ(edit->new_text, ", f");
  auto below = import_edit("import { a } from \"x\"\n\n\nimport { b } from \"y\"\n", "f", "m");
  ASSERT_TRUE(below);
  EXPECT_EQ(below->range.start, (Position{4, 0}));
}

}  // namespace
}  // namespace kiv::lsp
