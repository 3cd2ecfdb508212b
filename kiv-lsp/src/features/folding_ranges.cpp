#include "kiv/lsp/folding_ranges.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "features/bracket_pairs.hpp"
#include "kiv/lsp/features/expr_walk.hpp"

namespace kiv::lsp {
namespace {

FoldingRange fold(uint32_t start_line, uint32_t end_line, const char* kind) {
  FoldingRange range;
  range.start_line = start_line;
  range.end_line = end_line;
  range.kind = kind;
  return range;
}

// A run of imports folds from the start of its first to the start of its last.
void add_import_groups(const Analysis& analysis, std::vector<FoldingRange>& out) {
  std::optional<std::pair<uint32_t, uint32_t>> run;
  auto flush = [&] {
    if (run && run->second > run->first) out.push_back(fold(run->first, run->second, "imports"));
    run.reset();
  };
  for (const parse::Stmt& stmt : analysis.parsed.program.stmts) {
    if (!stmt.is<parse::Stmt::Import>() && !stmt.is<parse::Stmt::ForeignImport>()) {
      flush();
      continue;
    }
    uint32_t line = analysis.index.line_of(statement_extent(analysis.parsed, stmt).start);
    if (run) run->second = line;
    else run = std::pair{line, line};
  }
  flush();
}

bool folds(const parse::Expr& expr) {
  using E = parse::Expr;
  return expr.is<E::Call>() || expr.is<E::Member>() || expr.is<E::Index>() || expr.is<E::If>() || expr.is<E::Match>() ||
         expr.is<E::Block>() || expr.is<E::Lambda>() || expr.is<E::Object>() || expr.is<E::Array>() ||
         expr.is<E::IndexAssign>();
}

// A region found below a statement, with its place in the statement's pre-order walk.
struct Region {
  uint32_t order, start_line, end_line;
};

// The multi-line regions of one statement's expression, in pre-order. The
// extents come children first, each once, so none is kept per expression:
// a chain of calls is as deep as it is long.
void statement_regions(const Analysis& analysis, ExtentIndex& extents, const parse::Expr& expr,
                       std::vector<Region>& regions) {
  regions.clear();
  parse::for_each_part_extent(expr, [&](const parse::Expr& e, Span tree_extent, uint32_t order) {
    if (!folds(e)) return;
    Span extent = extents.expression(e, tree_extent);
    uint32_t start = analysis.index.line_of(extent.start);
    uint32_t end = analysis.index.line_of(extent.end);
    if (end > start) regions.push_back({order, start, end});
  });
  std::sort(regions.begin(), regions.end(), [](Region a, Region b) { return a.order < b.order; });
}

// Returns whether any top-level statement carried an expression.
bool add_expression_regions(const Analysis& analysis, std::vector<FoldingRange>& out) {
  bool visited = false;
  std::set<std::pair<uint32_t, uint32_t>> seen;  // one region per pair of lines, whatever its kind
  ExtentIndex extents(analysis.parsed);
  std::vector<Region> regions;
  for (const parse::Stmt& stmt : analysis.parsed.program.stmts) {
    const parse::Expr* expr = stmt_expr(stmt);
    if (!expr) continue;
    visited = true;
    if (analysis.text.empty()) continue;
    statement_regions(analysis, extents, *expr, regions);
    for (Region r : regions)
      if (seen.emplace(r.start_line, r.end_line).second) out.push_back(fold(r.start_line, r.end_line, "region"));
  }
  return visited;
}

void add_bracket_regions(const Analysis& analysis, std::vector<FoldingRange>& out) {
  for (BracketPair pair : bracket_pairs(analysis.text)) {
    uint32_t open = analysis.index.line_of(pair.open), close = analysis.index.line_of(pair.close);
    if (close > open) out.push_back(fold(open, close, "region"));
  }
}

}  // namespace

std::vector<FoldingRange> folding_ranges(const Analysis& analysis) {
  std::vector<FoldingRange> out;
  if (!analysis.text.empty()) add_import_groups(analysis, out);
  if (!add_expression_regions(analysis, out)) add_bracket_regions(analysis, out);
  return out;
}

}  // namespace kiv::lsp
