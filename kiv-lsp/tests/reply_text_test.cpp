// Replies written straight to text must be byte for byte what dumping their DOM
// form gave: the strings, the numbers, the members and their order.
#include <gtest/gtest.h>

#include <random>

#include "kiv/lsp/protocol_text.hpp"

namespace kiv::lsp {
namespace {

using jsonrpc::dump_json;

// Gives the JSON text of one string, quotes included. take() is called on the moved writer and
// ends its use, so each string gets a new one.
std::string text_of_string(std::string_view s) {
  JsonWriter w;
  w.string(s);
  return std::move(w).take().text;
}

TEST(ReplyText, StringsEscapeAsTheDomDumpsThem) {
  // Only inputs are listed, since the expected text comes from dump_json. The case with a nul byte
  // passes its length, 12, because building it from the bare literal would stop after the first 4
  // characters.
  std::vector<std::string> cases = {
      "",
      "plain",
      "quote \" and backslash \\ and slash /",
      "tab\tnew\nline\rreturn\bback\fform",
      std::string("nul \0 inside", 12),
      "\x01\x1f\x7f",
      "é ü ß",
      "漢字",
      "emoji 😀 U+10FFFF \xF4\x8F\xBF\xBF",
      // Invalid UTF-8: stray continuation, bad leads, overlong forms, surrogates,
      // above U+10FFFF, sequences broken by ASCII or by a new lead, cut at the end.
      "\x80",
      "a\xBFz",
      "\xC0\xAF",
      "\xC1\x81",
      "\xF5\x80\x80\x80",
      "\xFF\xFE",
      "\xE0\x80\x80",
      "\xED\xA0\x80",
      "\xF0\x80\x80\x80",
      "\xF4\x90\x80\x80",
      "\xE2\x82z",
      "\xE2\x82\xE2\x82\xAC",
      "\xF0\x9F\x98",
      "end \xC3",
      "\xC3\x28",
      "\xE1\x80\x22",
      "mixed \xE9t\xE9 \"q\"\n",
  };
  // PrintToString escapes bytes that cannot be printed, so a failing case stays readable in the
  // log.
  for (const auto& s : cases) EXPECT_EQ(text_of_string(s), dump_json(Json(s))) << ::testing::PrintToString(s);
}

TEST(ReplyText, EveryShortByteStringEscapesAsTheDomDumpsIt) {
  // Every string of one and two bytes, then random strings over the bytes that matter.
  for (int a = 0; a < 256; ++a)
    for (int b = -1; b < 256; ++b) {
      // b runs from -1, which means no second byte, so each a gives one string of one byte and 256
      // strings of two.
      std::string s(1, char(a));
      if (b >= 0) s.push_back(char(b));
      ASSERT_EQ(text_of_string(s), dump_json(Json(s))) << ::testing::PrintToString(s);
    }
  // Drawing from a few chosen bytes makes multi-byte sequences, whole and broken, come up often;
  // picking evenly from all 256 values would seldom form the longer ones.
  const unsigned char alphabet[] = {0x00, 0x0A, 0x1F, '"',  '\\', 'a',  0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                    0xC0, 0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
  // The fixed seed repeats the same strings on each run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937 rng(49);
  // Both bounds are inclusive, hence the minus one. sizeof gives the number of elements because
  // each is one byte, and a length of 0 gives the empty string.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1), length(0, 9);
  for (int n = 0; n < 50000; ++n) {
    std::string s;
    for (std::size_t k = length(rng); k > 0; --k) s.push_back(char(alphabet[pick(rng)]));
    ASSERT_EQ(text_of_string(s), dump_json(Json(s))) << ::testing::PrintToString(s);
  }
}

// Plain runs are scanned a word at a time: every byte at every place of a run
// longer than two words, and two such bytes a word apart, escape as single ones do.
TEST(ReplyText, AByteAnywhereInALongPlainRunEscapesAsTheDomDumpsIt) {
  // 21 bytes: two words of eight and a tail of five, so the replaced byte also falls in the part
  // that does not fill a word.
  const std::string plain = "abcdefghijklmnopqrstu";
  for (std::size_t at = 0; at < plain.size(); ++at)
    for (int c = 0; c < 256; ++c) {
      std::string s = plain;
      s[at] = char(c);
      // The second copy is set only while it fits: at 12 it lands on 20, the last byte, and from
      // 13 on the byte stands alone.
      if (at + 8 < s.size()) s[at + 8] = char(c);
      ASSERT_EQ(text_of_string(s), dump_json(Json(s))) << ::testing::PrintToString(s);
    }
}

// The text of a handler's result both ways: written, and dumped from its DOM form
// (an absent optional is null).
template <class T>
std::pair<std::string, std::string> both_ways(const T& value) {
  // The overload of write_json is chosen by the type of value, so an optional or a vector is
  // passed whole, as a handler would return it.
  JsonWriter w;
  write_json(w, value);
  Json dom;
  // The requires test is settled at compile time and tells optionals from other types; the branch
  // not taken is discarded, so a plain struct needs no has_value. An empty optional turns into
  // null here, which is what write_json must write for it.
  if constexpr (requires { value.has_value(); }) dom = value ? Json(*value) : Json(nullptr);
  else dom = Json(value);
  return {std::move(w).take().text, dump_json(dom)};
}

TEST(ReplyText, EveryAnswerIsWrittenAsItsDomFormDumps) {
  // Holds a quote, a backslash, control bytes, characters of two and four bytes and two broken
  // UTF-8 sequences. It is reused below for labels, names, a uri and free JSON, so that escaping
  // is checked in each of those places.
  const std::string odd = "a\"b\\c\n\x01 é 😀 \xC3\x28 \xE2\x82";
  // 4294967295 is the largest 32-bit unsigned value, so a writer that went through a signed int
  // would show here.
  Range r{{0, 4}, {4294967295u, 7}};
  Range inner{{2, 1}, {2, 3}};
  TextEdit edit{r, "import { x } from \"./m\"\n"};
  // The links outer and middle form a chain through parent; the table writes one range that hangs
  // below middle and also outer by itself, which has no parent.
  auto outer = std::make_shared<SelectionRange>(SelectionRange{{{0, 0}, {9, 0}}, nullptr});
  auto middle = std::make_shared<SelectionRange>(SelectionRange{{{1, 0}, {3, 0}}, outer});
  // Free JSON that must come through unchanged, with a fraction, a negative number, the largest
  // 64-bit unsigned value, booleans, null and empty containers.
  Json data = {{"uri", "file:///a.kiv"},
               {"name", odd},
               {"module", "std/io"},
               {"owner", ""},
               {"n", 1.5},
               {"counts", {-3, 0, 18446744073709551615u, true, false, nullptr, Json::object(), Json::array()}}};
  CompletionItem full{.label = odd,
                      .kind = CompletionItemKind::function,
                      .detail = "(x: Int32) => String",
                      .documentation = std::string("docs *here*"),
                      .sort_text = "0001",
                      .filter_text = "f",
                      .insert_text = "f(${1:x})$0",
                      .insert_text_format = InsertTextFormat::snippet,
                      .text_edit = TextEdit{inner, "f"},
                      .additional_text_edits = {edit, TextEdit{inner, ""}},
                      .data = data};
  // Documentation is markup here and a plain string in full, so both forms get written.
  CompletionItem resolved{.label = "g", .documentation = MarkupContent{"markdown", odd}, .data = Json(nullptr)};
  DocumentSymbol leaf{.name = "field", .kind = SymbolKind::field, .range = inner, .selection_range = inner};
  // One child leaves its children unset and the other sets an empty list, so the text for both can
  // be compared with the DOM's.
  DocumentSymbol parent{.name = "T",
                        .detail = odd,
                        .kind = SymbolKind::struct_,
                        .range = r,
                        .selection_range = inner,
                        .children = std::vector<DocumentSymbol>{
                            leaf, DocumentSymbol{.name = "e", .children = std::vector<DocumentSymbol>{}}}};
  Command command{"Run test", "kiv.runTest", Json::array({"file:///a.kiv", odd})};
  SemanticTokens tokens;
  // Gives numbers of varied length that do not simply rise: 0, 7919, 15838 and so on, until n = 13
  // turns 102947 into 2947. The product stays below four million, so it cannot overflow.
  for (uint32_t n = 0; n < 500; ++n) tokens.data.push_back(n * 7919u % 100000u);
  tokens.data.push_back(4294967295u);

  // Both texts are made while the table is built, so each pair is finished before the loop
  // compares it. The DOM dumps members by sorted key, "end" before "start", and the writer has to
  // follow that order whatever the order of the struct's fields. A new kind of answer needs a row
  // here, best with its optional members set in one value and unset in another.
  std::vector<std::pair<std::string, std::string>> cases = {
      both_ways(tokens),
      both_ways(SemanticTokens{}),
      both_ways(std::optional<SemanticTokens>{}),
      both_ways(std::optional<std::vector<CompletionItem>>{{full, resolved, CompletionItem{.label = "plain"}}}),
      both_ways(std::vector<CompletionItem>{}),
      both_ways(CompletionList{true, {full}}),
      both_ways(std::vector<InlayHint>{{{3, 9}, ": Int32", InlayHintKind::type, false, true},
                                       {{4, 1}, odd + ":", InlayHintKind::parameter, std::nullopt, true},
                                       {{5, 0}, "x"}}),
      both_ways(std::vector<LspDiagnostic>{{r, LspSeverity::error, odd, "total", false},
                                           {inner, LspSeverity::hint, "'x' is imported but never used", {}, true},
                                           {inner, LspSeverity::warning, "", std::nullopt, false}}),
      both_ways(WorkspaceEdit{
          {{"file:///b.kiv", {edit}}, {"file:///a%20b.kiv", {edit, TextEdit{inner, odd}}}, {"untitled:" + odd, {}}}}),
      both_ways(WorkspaceEdit{}),
      both_ways(std::optional<Hover>{Hover{{"markdown", "```kiv\nval x: Int32\n```"}, inner}}),
      both_ways(Hover{{"markdown", odd}, std::nullopt}),
      both_ways(std::optional<Location>{Location{"file:///m.kiv", r}}),
      both_ways(std::vector<Location>{{"file:///a.kiv", inner}, {"file:///b.kiv", r}}),
      both_ways(std::vector<DocumentHighlight>{{inner, DocumentHighlightKind::write}, {r, std::nullopt}}),
      both_ways(std::vector<DocumentSymbol>{parent, leaf}),
      both_ways(std::vector<SymbolInformation>{{"T", SymbolKind::struct_, {"file:///a.kiv", r}, "a"},
                                               {odd, SymbolKind::function, {"file:///b.kiv", inner}, std::nullopt}}),
      both_ways(std::vector<FoldingRange>{{0, 3, std::nullopt, std::nullopt, "imports"}, {4, 9, 2, 5, std::nullopt}}),
      both_ways(std::vector<SelectionRange>{SelectionRange{inner, middle}, *outer}),
      both_ways(SignatureHelp{{SignatureInformation{"f(a: Int32, b)",
                                                    MarkupContent{"markdown", odd},
                                                    {{"a: Int32", MarkupContent{"markdown", "the a"}}, {"b", {}}},
                                                    1},
                               SignatureInformation{.label = "g()"}},
                              0,
                              1}),
      both_ways(SignatureHelp{}),
      both_ways(std::vector<CodeAction>{
          CodeAction{
              .title = "Did you mean 'total'?",
              .kind = "quickfix",
              .diagnostics = std::vector<Json>{{{"message", odd}, {"range", Json(r)}, {"code", 7}, {"z", nullptr}}},
              .edit = WorkspaceEdit{{{"file:///a.kiv", {TextEdit{inner, "total"}}}}},
              .is_preferred = true},
          CodeAction{.title = "Organise imports",
                     .kind = "source.organizeImports",
                     .command = command,
                     .is_preferred = false}}),
      both_ways(std::vector<CodeLens>{{r, command, std::nullopt}, {inner, std::nullopt, Json{{"k", "v"}}}}),
      both_ways(std::vector<DocumentLink>{{inner, "file:///work/m%C3%A9.kiv"}}),
      both_ways(std::optional<std::vector<TextEdit>>{{TextEdit{r, odd}}}),
  };
  for (const auto& [written, dumped] : cases) EXPECT_EQ(written, dumped);
}

// The written half of both_ways, for comparing two types with each other instead of with a DOM.
std::string written(const auto& value) {
  JsonWriter w;
  write_json(w, value);
  return std::move(w).take().text;
}

// The server sends the chains as arrays; the text is that of the links.
TEST(ReplyText, SelectionChainsAreWrittenAsTheirLinkedRanges) {
  // Each chain runs from the innermost range outwards. The first has one link and so no parent;
  // the third holds the same range twice, and both copies must be written.
  const std::vector<std::vector<Range>> chains = {
      {{{0, 0}, {0, 0}}},
      {{{2, 1}, {2, 3}}, {{0, 0}, {4294967295u, 7}}},
      {{{1, 4}, {1, 5}}, {{1, 0}, {3, 0}}, {{1, 0}, {3, 0}}, {{0, 0}, {9, 0}}},
  };
  std::vector<SelectionChain> arrays;
  std::vector<SelectionRange> linked;
  for (const auto& ranges : chains) {
    std::shared_ptr<SelectionRange> parent;
    // Goes from the outermost range inwards, because a link needs its parent to exist before it is
    // made. The first link gets a null parent, and after the loop parent holds the innermost one.
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
      parent = std::make_shared<SelectionRange>(SelectionRange{*it, std::move(parent)});
    // The dereference relies on each chain above having at least one range; an empty one would
    // leave parent null.
    linked.push_back(*parent);
    arrays.push_back({ranges});
    EXPECT_EQ(written(arrays.back()), written(linked.back()));
  }
  // The same values as whole arrays, where the separators between elements are written too.
  EXPECT_EQ(written(arrays), written(linked));
}

TEST(ReplyText, DeepSelectionChainsAreWrittenWithoutRecursion) {
  // Deep enough that one stack frame per level would not fit.
  std::shared_ptr<SelectionRange> chain;
  for (uint32_t n = 0; n < 200000; ++n) {
    auto link = std::make_shared<SelectionRange>();
    link->range = {{n, 0}, {n, 1}};
    // Moving leaves a single owner for each link and empties chain before it gets the new one.
    link->parent = std::move(chain);
    chain = std::move(link);
  }
  JsonWriter w;
  write_json(w, *chain);
  std::string text = std::move(w).take().text;
  // Keys are sorted, so parent comes before range and the text opens with one nested parent after
  // another. rfind from position 0 matches only at the start, which makes it a test for the
  // prefix.
  EXPECT_EQ(text.rfind(R"({"parent":)", 0), 0u);
  EXPECT_NE(text.find(R"({"range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}}})"),
            std::string::npos);
  EXPECT_TRUE(
      text.ends_with(R"("range":{"end":{"character":1,"line":199999},"start":{"character":0,"line":199999}}})"));
  // Freed here, on the test's own stack: one link at a time.
}

}  // namespace
}  // namespace kiv::lsp
