/*
 * Checks the mapping between the protocol structs and JSON in both directions. Encoded values are
 * compared with JSON written by hand, decoding is fed malformed parameters that must fall back to
 * defaults, and a diagnostic and a completion item go out and back and must come out equal.
 */
#include <gtest/gtest.h>

#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {
namespace {

TEST(Protocol, AbsentMembersAreLeftOut) {
  struct Case {
    Json encoded;
    Json expected;
  };
  Range r{{1, 2}, {3, 4}};
  // The JSON form of r; the two must be changed together, as the cases below use them as a pair.
  Json rj = {{"start", {{"line", 1}, {"character", 2}}}, {"end", {{"line", 3}, {"character", 4}}}};
  // An unset optional gives no key at all, while a set value stays even when it is false or empty:
  // the inlay hint keeps both padding flags as false, and the edit in the code action keeps an
  // empty newText. Enumerators go out as the protocol's numbers, for example function as 3 and
  // struct_ as 23.
  std::vector<Case> cases = {
      {to_json(Hover{{"markdown", "x"}, std::nullopt}), {{"contents", {{"kind", "markdown"}, {"value", "x"}}}}},
      {to_json(CompletionItem{.label = "map"}), {{"label", "map"}}},
      {to_json(CompletionItem{.label = "f",
                              .kind = CompletionItemKind::function,
                              .insert_text = "f($0)",
                              .insert_text_format = InsertTextFormat::snippet,
                              .additional_text_edits = {TextEdit{r, "import"}}}),
       {{"label", "f"},
        {"kind", 3},
        {"insertText", "f($0)"},
        {"insertTextFormat", 2},
        {"additionalTextEdits", {{{"range", rj}, {"newText", "import"}}}}}},
      {to_json(InlayHint{{0, 5}, ": Int32", InlayHintKind::type, false, false}),
       {{"position", {{"line", 0}, {"character", 5}}},
        {"label", ": Int32"},
        {"kind", 1},
        {"paddingLeft", false},
        {"paddingRight", false}}},
      {to_json(FoldingRange{.start_line = 1, .end_line = 4, .kind = "imports"}),
       {{"startLine", 1}, {"endLine", 4}, {"kind", "imports"}}},
      {to_json(CodeAction{.title = "Organise imports",
                          .kind = "source.organizeImports",
                          .edit = WorkspaceEdit{{{"file:///a.kiv", {TextEdit{r, ""}}}}}}),
       {{"title", "Organise imports"},
        {"kind", "source.organizeImports"},
        {"edit", {{"changes", {{"file:///a.kiv", {{{"range", rj}, {"newText", ""}}}}}}}}}},
      {to_json(DocumentSymbol{.name = "T", .kind = SymbolKind::struct_, .range = r, .selection_range = r}),
       {{"name", "T"}, {"kind", 23}, {"range", rj}, {"selectionRange", rj}}},
      {to_json(SignatureHelp{{SignatureInformation{.label = "f(a)", .parameters = {{"a", std::nullopt}}}}, 0, 0}),
       {{"signatures", {{{"label", "f(a)"}, {"parameters", {{{"label", "a"}}}}}}},
        {"activeSignature", 0},
        {"activeParameter", 0}}},
      {to_json(CodeLens{r, Command{"Run test", "kiv.runTest", Json::array({"t"})}, std::nullopt}),
       {{"range", rj}, {"command", {{"title", "Run test"}, {"command", "kiv.runTest"}, {"arguments", {"t"}}}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.encoded, c.expected) << c.encoded.dump();
}

TEST(Protocol, SelectionRangeChainsOutwards) {
  auto outer = std::make_shared<SelectionRange>(SelectionRange{{{0, 0}, {9, 0}}, nullptr});
  SelectionRange inner{{{1, 0}, {1, 3}}, outer};
  Json j = to_json(inner);
  EXPECT_EQ(j["range"]["end"]["character"], 3);
  EXPECT_EQ(j["parent"]["range"]["end"]["line"], 9);
  // The outermost link has a null parent, which must leave the key out rather than write it as
  // null.
  EXPECT_FALSE(j["parent"].contains("parent"));
}

TEST(Protocol, OddParamsReadAsDefaults) {
  struct Case {
    Json params;
    std::string uri;
    Position position;
  };
  // A null or an array in place of the object, a number as the uri, a negative line and a
  // fractional character read as an empty uri and 0. A line too large for 32 bits is clamped
  // instead: 99999999999 becomes UINT32_MAX, and the valid character beside it stays 7.
  std::vector<Case> cases = {
      {nullptr, "", {0, 0}},
      {Json::array({1, 2}), "", {0, 0}},
      {{{"textDocument", {{"uri", 5}}}, {"position", {{"line", -3}, {"character", 1.5}}}}, "", {0, 0}},
      {{{"textDocument", {{"uri", "file:///a.kiv"}}}, {"position", {{"line", 99999999999}, {"character", 7}}}},
       "file:///a.kiv",
       {UINT32_MAX, 7}},
  };
  for (const auto& c : cases) {
    auto p = c.params.get<TextDocumentPositionParams>();
    EXPECT_EQ(p.text_document.uri, c.uri) << c.params;
    EXPECT_EQ(p.position, c.position) << c.params;
  }
  // The flag is nested under context in the JSON but sits directly on the struct.
  auto refs = Json{{"context", {{"includeDeclaration", true}}}}.get<ReferenceParams>();
  EXPECT_TRUE(refs.include_declaration);
  auto actions = Json{{"context", {{"diagnostics", {{{"message", "m"}, {"code", 7}}}}, {"only", {"quickfix", 3}}}}}
                     .get<CodeActionParams>();
  ASSERT_EQ(actions.context.diagnostics.size(), 1u);
  EXPECT_EQ(actions.context.diagnostics[0]["code"], 7);  // kept as sent, for echoing
  // The 3 in the only list is not a string, so it is dropped and the rest of the list is kept.
  EXPECT_EQ(actions.context.only, (std::vector<std::string>{"quickfix"}));
}

TEST(Protocol, DiagnosticRoundTrips) {
  LspDiagnostic d{{{2, 1}, {2, 4}}, LspSeverity::hint, "'x' is imported but never used", "y", true};
  // A member lost in either direction would come back at its default, so this covers the members
  // that are given distinct values here. A new member needs a value here to be covered.
  EXPECT_EQ(Json(d).get<LspDiagnostic>(), d);
  CompletionItem item{.label = "a",
                      .detail = "Int32",
                      .text_edit = TextEdit{{{0, 0}, {0, 1}}, "a"},
                      .data = Json{{"module", "std/io"}}};
  EXPECT_EQ(Json(item).get<CompletionItem>(), item);
}

}  // namespace
}  // namespace kiv::lsp
