// Requests on one statement that is a long chain of calls or operators, whose
// tree is as deep as the chain is long. The bounds are generous on purpose:
// work done again per level of such a tree takes tens of seconds at these
// sizes, work linear in the text a few milliseconds.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "kiv/common/stack_thread.hpp"
#include "completion_harness.hpp"
#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/completion.hpp"
#include "kiv/lsp/folding_ranges.hpp"
#include "kiv/lsp/formatting.hpp"
#include "kiv/lsp/jsonrpc/endpoint.hpp"
#include "kiv/lsp/inlay_hints.hpp"
#include "kiv/lsp/selection_ranges.hpp"
#include "kiv/lsp/semantic_tokens.hpp"
#include "kiv/lsp/signature_help.hpp"

namespace kiv::lsp {
namespace {

constexpr double kBoundSeconds = 3.0;

// On the stack the server's handlers run on.
double seconds_of(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  jsonrpc::run_on_large_stack(work);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string repeated(std::string head, std::string_view link, int n) {
  for (int i = 0; i < n; ++i) head += link;
  return head + "\n";
}

TEST(LongChains, FoldingSelectionAndFormattingAnswerInLinearTime) {
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"64,000 calls", repeated("val a = f", "()", 64000)},
      {"32,000 terms", repeated("val a = 1", " + 1", 32000)},
      {"32,000 calls over lines", repeated("val a = f", "(\n  1)", 32000)},
  };
  for (const Case& c : cases) {
    std::optional<Analysis> analyzed;
    jsonrpc::run_on_large_stack([&] { analyzed.emplace(analyze(c.text, std::nullopt)); });
    const Analysis& analysis = *analyzed;
    const uint32_t last_line = analysis.index.line_of(uint32_t(c.text.size()) - 1);
    const Position inside[] = {{0, 8}, {last_line / 2, 1}, {last_line, 2}};
    std::vector<FoldingRange> folds;
    std::vector<SelectionRange> chains;
    std::optional<TextEdit> edit;
    EXPECT_LT(seconds_of([&] { folds = folding_ranges(analysis); }), kBoundSeconds) << c.what;
    EXPECT_LT(seconds_of([&] {
                chains = selection_ranges(analysis, {std::begin(inside), std::end(inside)});
              }),
              kBoundSeconds)
        << c.what;
    EXPECT_LT(seconds_of([&] { edit = whole_document_edit(c.text); }), kBoundSeconds) << c.what;

    // The answers are whole: each chain ends at the document, and the text
    // formats to an edit.
    ASSERT_EQ(chains.size(), 3u) << c.what;
    for (const SelectionRange& chain : chains) {
      const SelectionRange* outer = &chain;
      while (outer->parent) outer = outer->parent.get();
      EXPECT_EQ(outer->range, (Range{{0, 0}, analysis.index.end()})) << c.what;
    }
    EXPECT_TRUE(edit) << c.what;
  }
}

// Runs `work` on a thread with a stack of `bytes`, far less than the handlers get.
void on_small_stack(std::size_t bytes, const std::function<void()>& work) { run_on_stack_of(bytes, work); }

// Walks of the tree that recursed once per level would need more stack than the
// handlers have on a long enough chain, and end the server; these run on 4 MiB,
// where any such walk of 400,000 levels fails.
TEST(LongChains, WalksTakeNoStackPerLevel) {
  const std::string text = repeated("val a = f", "()", 400000);
  std::optional<Analysis> analyzed;
  jsonrpc::run_on_large_stack([&] { analyzed.emplace(analyze(text, std::nullopt)); });
  const Analysis& analysis = *analyzed;
  testing::CompletionFixture fixture;
  CompletionEnvironment env;
  env.uri = fixture.uri;
  env.prelude = [&]() -> const std::vector<PreludeEntry>& { return fixture.prelude; };
  env.with_index = [&](const std::function<void(const ModuleIndex&)>& f) { f(fixture.index); };
  env.module_types = &fixture.types;

  std::vector<CompletionItem> items;
  SemanticTokens tokens;
  std::vector<InlayHint> hints;
  std::vector<FoldingRange> folds;
  std::optional<SignatureHelp> help;
  std::vector<SelectionRange> chains;
  on_small_stack(std::size_t{4} << 20, [&] {
    help = signature_help(analysis, {0, 10}, document_ref(fixture.uri), fixture.index);
    items = completion(analysis, {0, uint32_t(text.size() / 2)}, analysis.index, env);
    tokens = semantic_tokens(analysis);
    hints = inlay_hints(analysis, {{0, 0}, analysis.index.end()}, {});
    folds = folding_ranges(analysis);
    chains = selection_ranges(analysis, {Position{0, 9}});
    chains.clear();  // released here, on the small stack
  });
  EXPECT_FALSE(items.empty());
  EXPECT_TRUE(folds.empty());  // one line
}

TEST(LongChains, FormattingTakesNoStackPerLevel) {
  for (const std::string& text : {repeated("val a = 1", " + 1", 400000), repeated("val a = f", "()", 400000)}) {
    std::optional<TextEdit> edit;
    on_small_stack(std::size_t{4} << 20, [&] { edit = whole_document_edit(text); });
    EXPECT_TRUE(edit) << text.substr(0, 12);
  }
}

}  // namespace
}  // namespace kiv::lsp
