/*
 * Turns an analysed text into the integer stream of LSP semantic tokens. Candidates come from
 * lambda parameters, type references and the checker's typed spans; they are then put in text
 * order, cut to one for each start, given a line and column, and encoded as differences from the
 * token before. Gathering order is priority: of two candidates with one start, the one recorded
 * earlier wins. Offsets serve for sorting and overlap tests, positions only for the output.
 */
#include "kiv/lsp/semantic_tokens.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "kiv/lsp/features/completion/scope_walk.hpp"
#include "features/declaration_walk.hpp"

namespace kiv::lsp {
namespace {

using SpanSet = std::set<std::pair<uint32_t, uint32_t>>;

// Offsets into the text, with `end` just past the last character.
struct Candidate {
  uint32_t start = 0, end = 0;
  SemanticTokenType type = SemanticTokenType::variable;
};

// The order of the tests matters: a use of a lambda parameter stays a parameter even when its type
// is a function, and an imported name whose type text has an arrow becomes a function, not a
// namespace.
SemanticTokenType typed_span_type(const check::TypedSpan& ts, const SpanSet& params,
                                  const std::unordered_set<std::string_view>& imported, const Analysis& analysis) {
  if (ts.decl_span && params.contains({ts.decl_span->start, ts.decl_span->end})) return SemanticTokenType::parameter;
  if (ts.text.find("=>") != std::string::npos) return SemanticTokenType::function;
  if (!imported.empty()) {
    // Spans count characters while the text is cut by bytes, so both ends are converted first. The
    // comparison below keeps the unsigned difference from wrapping.
    std::size_t from = analysis.index.byte_of(ts.span.start), to = analysis.index.byte_of(ts.span.end);
    if (from <= to && imported.contains(std::string_view(analysis.text).substr(from, to - from)))
      return SemanticTokenType::namespace_;
  }
  return SemanticTokenType::variable;
}

std::vector<Candidate> candidates(const Analysis& analysis) {
  const auto& stmts = analysis.parsed.program.stmts;
  SpanSet params;
  for (const parse::Stmt& stmt : stmts)
    if (const parse::Expr* expr = declaration_expr(stmt)) lambda_parameter_spans(*expr, params);
  std::vector<Candidate> out;
  // Parameters go in first so that they win over a typed span that starts at the same place.
  for (auto [start, end] : params) out.push_back({start, end, SemanticTokenType::parameter});
  std::vector<Span> types;
  type_reference_spans(stmts, types);
  for (Span s : types) out.push_back({s.start, s.end, SemanticTokenType::type});
  std::unordered_set<std::string_view> imported;
  for (const ImportBinding& binding : analysis.import_bindings) imported.insert(binding.local_name);
  for (const check::TypedSpan& ts : analysis.typed_spans())
    out.push_back({ts.span.start, ts.span.end, typed_span_type(ts, params, imported, analysis)});
  return out;
}

// Keeps the candidate's offsets beside the position, because the overlap test compares offsets
// while `length` is in the units of `Position::character`.
struct Placed {
  Position at;
  uint32_t length = 0;
  Candidate candidate;
};

// Of the candidates with one start the first recorded counts. Positions grow with
// offsets, so ordering by start is ordering by (line, column); positioning in that
// order also reads the line index front to back.
std::vector<Placed> placed_in_order(const Analysis& analysis, std::vector<Candidate> list) {
  auto before = [](const Candidate& a, const Candidate& b) { return a.start < b.start; };
  auto same_start = [](const Candidate& a, const Candidate& b) { return a.start == b.start; };
  // The sort must be stable: `unique` keeps the first of each run, which is then the first
  // recorded.
  std::stable_sort(list.begin(), list.end(), before);
  list.erase(std::unique(list.begin(), list.end(), same_start), list.end());
  std::vector<Placed> placed;
  placed.reserve(list.size());
  for (const Candidate& c : list) {
    Position start = analysis.index.position(c.start), end = analysis.index.position(c.end);
    // A token is sent as a start and a length on one line, so a span that crosses lines or has no
    // width is dropped.
    if (start.line != end.line || end.character <= start.character) continue;
    placed.push_back({start, end.character - start.character, c});
  }
  return placed;
}

}  // namespace

// Only parameters that are a plain name are recorded; one that takes a value apart by pattern adds
// nothing.
void lambda_parameter_spans(const parse::Expr& expr, SpanSet& out) {
  walk_declaring(expr, Literals::skip, [&](const parse::Expr& e) {
    if (auto* lambda = e.as<parse::Expr::Lambda>())
      for (const parse::Param& param : lambda->params)
        if (auto* binding = param.pattern ? param.pattern->as<parse::Pattern::Binding>() : nullptr)
          out.emplace(binding->span.start, binding->span.end);
  });
}

SemanticTokens semantic_tokens(const Analysis& analysis) {
  SemanticTokens tokens;
  if (analysis.text.empty()) return tokens;
  uint32_t retained_end = 0;
  Position previous{0, 0};
  for (const Placed& p : placed_in_order(analysis, candidates(analysis))) {
    // Drops a candidate that starts inside the last kept token; one that starts exactly at its end
    // stays.
    if (p.candidate.start < retained_end) continue;
    retained_end = p.candidate.end;
    uint32_t line_delta = p.at.line - previous.line;
    uint32_t start_delta = line_delta == 0 ? p.at.character - previous.character : p.at.character;
    tokens.data.insert(tokens.data.end(), {line_delta, start_delta, p.length, uint32_t(p.candidate.type), 0});
    // Moves on for emitted tokens only, since the next difference is counted from the last token
    // in the stream.
    previous = p.at;
  }
  return tokens;
}

}  // namespace kiv::lsp
