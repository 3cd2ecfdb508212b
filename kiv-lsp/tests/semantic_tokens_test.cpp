#include <gtest/gtest.h>

#include "annotated_source.hpp"
#include "kiv/lsp/semantic_tokens.hpp"

namespace kiv::lsp {
namespace {

using T = SemanticTokenType;

struct Token {
  uint32_t line, character, length;
  SemanticTokenType type;
  uint32_t modifiers = 0;
  friend bool operator==(const Token&, const Token&) = default;
};
std::ostream& operator<<(std::ostream& os, const Token& t) {
  return os << t.line << ":" << t.character << "+" << t.length << " type " << uint32_t(t.type) << " mods "
            << t.modifiers;
}

// The relative encoding undone.
std::vector<Token> decoded(const SemanticTokens& tokens) {
  EXPECT_EQ(tokens.data.size() % 5, 0u);
  std::vector<Token> out;
  uint32_t line = 0, character = 0;
  for (std::size_t i = 0; i + 4 < tokens.data.size(); i += 5) {
    const uint32_t* d = &tokens.data[i];
    character = d[0] == 0 ? character + d[1] : d[1];
    line += d[0];
    out.push_back({line, character, d[2], SemanticTokenType(d[3]), d[4]});
  }
  return out;
}

// The marked ranges, which must each lie on one line, with their types.
std::vector<Token> marked(const testing::AnnotatedSource& source, const std::vector<SemanticTokenType>& types) {
  std::vector<Range> ranges = source.ranges();
  EXPECT_EQ(ranges.size(), types.size());
  std::vector<Token> out;
  for (std::size_t i = 0; i < ranges.size() && i < types.size(); ++i)
    out.push_back({ranges[i].start.line, ranges[i].start.character, ranges[i].end.character - ranges[i].start.character,
                   types[i]});
  return out;
}

TEST(SemanticTokens, ClassifiesAndOrdersNames) {
  struct Case {
    std::string what, fixture;
    std::vector<SemanticTokenType> types;  // of the marked ranges, in order
  };
  std::vector<Case> cases = {
      {"a lambda parameter and its use; the lambda's name is a function, written types are types",
       "val [[inc]] = ([[x]]: [[Int32]]): [[Int32]] => [[x]] + 1\nval [[n]]: [[Int32]] = [[inc]](2)\n",
       {T::function, T::parameter, T::type, T::type, T::parameter, T::variable, T::type, T::function}},
      {"an imported value is a namespace, an imported function a function",
       "import { PI, sqrt } from \"std/math\"\nval [[r]] = [[PI]] * [[sqrt]](2.0)\n",
       {T::variable, T::namespace_, T::function}},
      {"types referred to in a type declaration and an annotation; the declared name is not one",
       "type P = { \"x\": [[Int32]] }\nval [[p]]: [[P]] = { \"x\": 1 }\n",
       {T::type, T::variable, T::type}},
      {"parameters of a lambda in an array literal are classified by their types",
       "val [[fs]] = [([[y]]) => [[y]]]\n",
       {T::function, T::variable, T::variable}},
      {"tokens after a character outside the BMP count it as two units",
       "val [[s]] = \"😀\"\nval [[t]] = [\"😀\", [[s]]]\n",
       {T::variable, T::variable, T::variable}},
      {"a document with a type error still colours written types and the uses the checker typed",
       "val a = 1\nval b: [[String]] = [[a]]\n",
       {T::type, T::variable}},
      {"an empty document", "", {}},
  };
  for (const auto& c : cases) {
    auto source = testing::annotated(c.fixture);
    EXPECT_EQ(decoded(semantic_tokens(analyze(source.text, std::nullopt))), marked(source, c.types)) << c.what;
  }
}

TEST(SemanticTokens, OverlapsSameStartsAndMultiLineSpans) {
  auto source = testing::annotated("val [[ab]] = 1\nval [[c]]: [[Int32]] = 2\n");
  Analysis analysis = analyze(source.text, std::nullopt);
  auto& spans = analysis.check.typed_spans;
  // Inside "ab": overlaps the token that sorts first, dropped.
  spans.push_back({"Int32", Span{0, 5, 6}, std::nullopt});
  // From "val" on line 1 to past its end: several lines, no token.
  spans.push_back({"Int32", Span{0, 10, 20}, std::nullopt});
  // Where the written type starts: the type reference was recorded first.
  spans.push_back({"(Int32) => Int32", Span{0, 18, 23}, std::nullopt});
  EXPECT_EQ(decoded(semantic_tokens(analysis)), marked(source, {T::variable, T::variable, T::type}));
}

TEST(SemanticTokens, RelativeEncoding) {
  // The first token from (0, 0); a token on a later line from column 0; one on the same
  // line from the previous token's start.
  auto tokens = semantic_tokens(analyze("val a = 1\n\nval bb = a\n", std::nullopt));
  EXPECT_EQ(tokens.data, (std::vector<uint32_t>{0, 4, 1, 0, 0, 2, 4, 2, 0, 0, 0, 5, 1, 0, 0}));
}

}  // namespace
}  // namespace kiv::lsp
