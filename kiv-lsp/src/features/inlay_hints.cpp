/*
 * Turns the checker's types into the labels an editor shows after declared names. The walks
 * collect name spans with raw type text; the entry point renders each text, converts the span's
 * end to an editor position and filters by range last.
 */
#include "kiv/lsp/inlay_hints.hpp"

#include <algorithm>

#include "features/declaration_walk.hpp"
#include "features/pending_hints.hpp"
#include "kiv/lsp/type_text.hpp"

namespace kiv::lsp {
namespace {

std::vector<PendingHint> pending_hints(const Analysis& analysis, const check::CheckedProgram& checked,
                                       InlayHintSettings settings) {
  std::vector<PendingHint> hints;
  const auto& stmts = analysis.parsed.program.stmts;
  // Variable hints all come before parameter hints, so the combined list is not in source order.
  if (settings.variable_types) {
    DeclaredTypes types;
    collect_declared_types(checked.stmts, types);
    variable_type_hints(stmts, types, hints);
  }
  if (settings.parameter_types) {
    DeclarationRecords records(analysis.typed_spans());
    for (const parse::Stmt& stmt : stmts)
      if (const parse::Expr* expr = declaration_expr(stmt)) parameter_type_hints(*expr, records, hints);
  }
  return hints;
}

}  // namespace

std::vector<InlayHint> hints_in_range(std::vector<InlayHint> hints, Range range) {
  // Both ends are inclusive: a hint exactly at range.start or range.end stays.
  std::erase_if(hints, [&](const InlayHint& h) { return h.position < range.start || range.end < h.position; });
  return hints;
}

std::vector<InlayHint> inlay_hints(const Analysis& analysis, Range range, InlayHintSettings settings) {
  const check::CheckedProgram* checked = analysis.checked();
  // The hints need the checked program's types, so without one the answer is empty.
  if (!checked) return {};
  std::vector<InlayHint> hints;
  for (const PendingHint& pending : pending_hints(analysis, *checked, settings)) {
    InlayHint hint;
    hint.position = analysis.index.position(pending.name_span.end);
    hint.label = ": " + render_type(pending.label);
    hint.kind = InlayHintKind::type;
    hint.padding_left = false;
    hint.padding_right = false;
    hints.push_back(std::move(hint));
  }
  return hints_in_range(std::move(hints), range);
}

}  // namespace kiv::lsp
