// Every editor feature at many positions of every Kiv text of the project:
// each answers, every range it gives lies inside the document, and selection
// chains nest. An editor drops a whole reply that breaks these.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kiv/lsp/features.hpp"
#include "kiv/lsp/features/completion/module_types.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {
namespace {

namespace fs = std::filesystem;

// An upper bound on the evenly spaced positions; positions_to_ask adds three more.
constexpr uint32_t kPositionsPerText = 150;

std::vector<fs::path> every_kiv_text() {
  std::vector<fs::path> out;
  fs::path root(KIV_SOURCE_DIR);
  for (const char* dir :
       {"examples", "fuzz", "kiv-lex/tests/data", "kiv-lsp/stdlib", "kiv-parse/tests/data", "tests/e2e/fixtures"})
    for (const auto& entry : fs::recursive_directory_iterator(root / dir))
      if (entry.is_regular_file() && entry.path().extension() == ".kiv") out.push_back(entry.path());
  // Directory iteration has no fixed order, so sorting keeps the order of the reports the same
  // from run to run.
  std::sort(out.begin(), out.end());
  return out;
}

// Equal ranges hold each other; chain adds its own inequality test where a parent must be larger.
bool holds(const Range& outer, const Range& inner) { return !(inner.start < outer.start) && !(outer.end < inner.end); }

std::string read_file(const fs::path& path) {
  // Binary mode keeps CR LF line ends as they are on disk, so the features see them too.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reports what breaks, with where it was asked; a text stops after a few reports.
class Sweep {
 public:
  // The index is kept by reference, so the analysis it comes from must outlive the sweep.
  Sweep(const std::string& name, const LineIndex& index) : name_(name), index_(index) {}

  // An empty range passes, as insertions and bare cursor positions need.
  void range(const Range& r, const char* what, Position asked) {
    require(inside(r.start) && inside(r.end) && !(r.end < r.start), what, asked);
  }
  // Inside the document, and no two of them overlap.
  void edits(const std::vector<TextEdit>& edits, const char* what, Position asked) {
    std::vector<Range> ranges;
    for (const TextEdit& e : edits) {
      range(e.range, what, asked);
      ranges.push_back(e.range);
    }
    // The tie on the end matters: an insertion at character 3 must sort before a replacement of 3
    // to 5. The other way round, the check below would take the two for overlapping.
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
      return a.start < b.start || (a.start == b.start && a.end < b.end);
    });
    // Ranges that only touch are allowed, such as 0 to 3 followed by 3 to 5.
    for (std::size_t i = 1; i < ranges.size(); ++i) require(!(ranges[i].start < ranges[i - 1].end), what, asked);
  }
  void edits(const WorkspaceEdit& edit, const std::string& uri, const char* what, Position asked) {
    // Only the edits of the swept document can be checked, as index_ describes no other text.
    if (auto it = edit.changes.find(uri); it != edit.changes.end()) edits(it->second, what, asked);
  }
  // Goes from the innermost range outwards. Each parent must be strictly larger than its child,
  // and the one without a parent must span the whole text.
  void chain(const SelectionRange& innermost, Position asked) {
    for (const SelectionRange* r = &innermost; r; r = r->parent.get()) {
      range(r->range, "selection range", asked);
      if (!r->parent) {
        require(r->range == Range{{0, 0}, index_.end()}, "selection ends at the whole document", asked);
        continue;
      }
      const Range& p = r->parent->range;
      require(holds(p, r->range) && p != r->range, "selection parent holds its child", asked);
    }
  }
  void require(bool ok, const char* what, Position asked) {
    // Failures are counted only when a check does not hold; the first three are reported and later
    // ones for the same text are dropped.
    if (ok || ++failures_ > 3) return;
    ADD_FAILURE() << what << " in " << name_ << ", asked at " << asked.line << ":" << asked.character;
  }
  // A position the document has: converting it to an offset and back gives it again.
  bool inside(Position p) const { return index_.position(index_.offset(p)) == p; }

 private:
  std::string name_;
  const LineIndex& index_;
  int failures_ = 0;
};

std::vector<Position> positions_to_ask(const LineIndex& index) {
  std::vector<Position> out;
  uint32_t count = index.char_count();
  // Rounding up keeps the loop within the bound: 1000 characters give a step of 7 and 143
  // positions, while a text of under 150 characters is asked at every offset.
  uint32_t step = count / kPositionsPerText + 1;
  for (uint32_t offset = 0; offset <= count; offset += step) out.push_back(index.position(offset));
  out.push_back(index.end());
  out.push_back({index.end().line + 2, 4});  // past the last line
  out.push_back({0, 100000});                // past the end of the first line
  return out;
}

// Asks everything that depends on a cursor. Results may point into other documents, so locations
// are checked only when their URI is that of the swept one.
void sweep_position_features(const Analysis& analysis, Position at, Sweep& sweep, const ModuleIndex& modules,
                             const CompletionEnvironment& env, ModuleChecks& checks) {
  const DocumentRef doc{env.uri, env.document_key};
  if (auto h = hover(analysis, at, doc, modules); h && h->range) sweep.range(*h->range, "hover", at);
  for (const CompletionItem& item : completion(analysis, at, analysis.index, env)) {
    // The main edit joins the additional ones below, so that an overlap between them is caught as
    // well.
    std::vector<TextEdit> edits = item.additional_text_edits;
    if (item.text_edit) {
      // The protocol asks for one line that holds the cursor.
      const Range& r = item.text_edit->range;
      // The positions past the end of the text or of a line are no place an edit could hold, so
      // for them only the range and overlap checks apply.
      if (sweep.inside(at))
        sweep.require(r.start.line == r.end.line && !(at < r.start) && !(r.end < at), "completion edit at the cursor",
                      at);
      edits.push_back(*item.text_edit);
    }
    sweep.edits(edits, "completion edits", at);
  }
  for (auto found : {definition(analysis, at, doc, modules), type_definition(analysis, at, doc, modules)})
    if (found && found->uri == doc.uri) sweep.range(found->range, "definition", at);
  if (auto refs = references(analysis, at, true, doc, modules))
    for (const Location& l : *refs)
      if (l.uri == doc.uri) sweep.range(l.range, "reference", at);
  if (auto highlights = document_highlights(analysis, at))
    for (const DocumentHighlight& h : *highlights) sweep.range(h.range, "highlight", at);
  if (auto edit = rename(analysis, at, "renamed", doc, modules, AnalysisContext{checks}).edit)
    sweep.edits(*edit, doc.uri, "rename", at);
  if (auto help = signature_help(analysis, at, doc, modules))
    sweep.require(help->signatures.size() == 1, "one signature", at);
  CodeActionParams params;
  params.text_document.uri = doc.uri;
  // An empty range stands for a cursor without a selection.
  params.range = {at, at};
  for (const CodeAction& action : organise_imports(analysis, doc.uri, params, modules, env.dir))
    if (action.edit) sweep.edits(*action.edit, doc.uri, "organise imports", at);
}

// Asks what needs no cursor, once per text. Results without a position of their own are reported
// as asked at the start.
void sweep_document_features(const Analysis& analysis, Sweep& sweep, const std::string& uri) {
  const LineIndex& index = analysis.index;
  const Position start{0, 0};
  for (const LspDiagnostic& d : analysis.diagnostics) sweep.range(d.range, "diagnostic", start);
  for (const FoldingRange& f : folding_ranges(analysis))
    sweep.require(f.start_line <= f.end_line && f.end_line <= index.end().line, "folding range", start);
  for (const InlayHint& h : inlay_hints(analysis, {start, index.end()}, InlayHintSettings{}))
    sweep.require(sweep.inside(h.position), "inlay hint", h.position);

  // Tokens come as five numbers each: line step, character step, length, type and modifiers. The
  // steps are relative to the token before, so `at` carries the running position.
  SemanticTokens tokens = semantic_tokens(analysis);
  sweep.require(tokens.data.size() % 5 == 0, "five numbers a token", start);
  Position at = start;
  for (std::size_t i = 0; i + 4 < tokens.data.size(); i += 5) {
    at = tokens.data[i] ? Position{at.line + tokens.data[i], tokens.data[i + 1]}
                        : Position{at.line, at.character + tokens.data[i + 1]};
    Position end{at.line, at.character + tokens.data[i + 2]};
    sweep.require(tokens.data[i + 2] > 0 && sweep.inside(at) && sweep.inside(end), "semantic token", at);
    // Index i - 3 is the previous token's length, so a token on the same line must start at or
    // after the end of the one before.
    if (i > 0 && tokens.data[i] == 0)
      sweep.require(tokens.data[i + 1] >= tokens.data[i - 3], "semantic tokens apart", at);
  }

  // A std::function, because the lambda has to call itself for nested symbols.
  std::function<void(const std::vector<DocumentSymbol>&)> symbols = [&](const std::vector<DocumentSymbol>& list) {
    for (const DocumentSymbol& s : list) {
      sweep.range(s.range, "symbol", s.range.start);
      sweep.range(s.selection_range, "symbol name", s.range.start);
      sweep.require(holds(s.range, s.selection_range), "symbol holds its name", s.range.start);
      if (s.children) symbols(*s.children);
    }
  };
  symbols(document_symbols(analysis.parsed, index));
  for (const CodeLens& lens : code_lenses(analysis.parsed, index, uri)) sweep.range(lens.range, "code lens", start);
  for (const DocumentLink& link : document_links(analysis.text, analysis.parsed, index, std::nullopt))
    sweep.range(link.range, "document link", start);
  const std::optional<TextEdit> edit = whole_document_edit(analysis.text);
  if (edit) sweep.range(edit->range, "formatting", start);
  // Formatting from the tree already parsed must give the same edit as formatting from the bare
  // text, or none in both cases.
  sweep.require(whole_document_edit(analysis) == edit, "formatting the analysis' tree as the text", start);
}

TEST(FeatureSweep, EveryProjectTextGetsRangesInsideIt) {
  auto texts = every_kiv_text();
  // Without this an empty list would let the test pass with nothing swept.
  ASSERT_FALSE(texts.empty());
  const std::string uri = "file:///w/doc.kiv", key = "/w/doc.kiv";
  std::vector<PreludeEntry> prelude;
  for (const fs::path& path : texts) {
    std::string text = read_file(path);
    Analysis analysis = analyze(text, std::nullopt);
    ModuleIndex modules;
    // The swept text is the only module in the index, under the same key the document goes by, so
    // its imports lead to no indexed module.
    index_document(modules, key, text);
    // The environment points at types, which is built on checks, and its callbacks capture modules
    // and prelude by reference. All of them must live until the last sweep call of this round.
    ModuleChecks checks;
    ModuleTypes types(checks);
    CompletionEnvironment env;
    env.uri = uri;
    env.dir = "/w";
    env.document_key = key;
    env.snippet_support = true;
    // The written return type hands out the vector itself; without it the lambda would return a
    // copy.
    env.prelude = [&]() -> const std::vector<PreludeEntry>& { return prelude; };
    env.with_index = [&](const std::function<void(const ModuleIndex&)>& f) { f(modules); };
    env.module_types = &types;

    Sweep sweep(path.string(), analysis.index);
    std::vector<Position> positions = positions_to_ask(analysis.index);
    for (Position at : positions) sweep_position_features(analysis, at, sweep, modules, env, checks);
    // All positions go in one request, and the chain at index i is taken as the answer for the
    // position at index i.
    std::vector<SelectionRange> chains = selection_ranges(analysis, positions);
    for (std::size_t i = 0; i < chains.size(); ++i) sweep.chain(chains[i], positions[i]);
    sweep_document_features(analysis, sweep, uri);
  }
}

}  // namespace
}  // namespace kiv::lsp
