/*
 * Checks two helpers for renaming: identifier_token_spans finds where a name stands as an
 * identifier in a text, and stmt_binds_name tells whether a parsed statement binds a name, in its
 * own pattern or in an expression nested in it.
 */
#include <gtest/gtest.h>

#include "kiv/lsp/rename_edits.hpp"
#include "kiv/lsp/front_end.hpp"

namespace kiv::lsp {
namespace {

TEST(IdentifierTokens, LexicalAndInsideInterpolations) {
  std::string text = "val f = 1\n// f\nval s = \"f ${f + x.f}\"\nval t = ff\n";
  std::vector<Span> got = identifier_token_spans(text, "f");
  std::vector<uint32_t> starts;
  for (Span s : got) starts.push_back(s.start);
  // Offsets count from the start of the text: 4 is the declaration, 28 the f inside the
  // interpolation and 34 the member in x.f, which counts because tokens are matched without regard
  // to meaning. The f in the comment at 13, the one in the string's plain part at 24 and the
  // longer name ff are left out.
  EXPECT_EQ(starts, (std::vector<uint32_t>{4, 28, 34}));
  EXPECT_TRUE(identifier_token_spans(text, "").empty());
}

TEST(BindingSearch, WhereANameIsBound) {
  struct Case {
    const char* source;
    bool binds;
  };
  // Only value bindings count, so the rows for a type alias and an import expect false although
  // both introduce the name.
  std::vector<Case> cases = {
      {"val f = 1", true},
      {"val { a, f } = r", true},
      {"val { a, ...f } = r", true},
      {"val [a, [f]] = xs", true},
      {"var f = 1", true},
      {"f = 2", false},  // an assignment is a use
      {"val g = (f) => f", true},
      {"val g = (a = (f) => 1) => a", true},
      {"val g = (a) => f(a)", false},
      {"val g = match x\n  is { f } => 1\n  else => 2", true},
      {"val g = if x is { f } then 1 else 2", true},
      {"val g = a ?? ((f) => 1)", true},
      {"val g = () =>\n  val f = 1\n  f", true},
      {"val g = [1, ...((f) => 2)]", true},
      {"val g = { k: (f) => 1 }", true},
      {"val g = \"${(f) => 1}\"", true},
      {"xs[((f) => 1)(2)] = 3", false},  // the index of an index assignment is not searched
      {"xs[0] = (f) => 1", true},
      {"type f = Int32", false},
      {"import { f } from \"m\"", false},
      {"val g = x is String", false},
  };
  for (auto& c : cases) {
    ParsedText parsed = parse_text(c.source);
    // With no statements the loop below would leave any false, and the rows that expect false
    // would pass without testing anything.
    ASSERT_FALSE(parsed.program.stmts.empty()) << c.source;
    bool any = false;
    for (const auto& s : parsed.program.stmts) any = any || stmt_binds_name(s, "f");
    EXPECT_EQ(any, c.binds) << c.source;
  }
}

}  // namespace
}  // namespace kiv::lsp
