/*
 * Plans a rename, tests it and turns it into editor edits. The plan comes from the module index
 * when the name under the cursor resolves there, else from the document's typed spans. Its sites
 * are grouped by module into rewrites, which are checked with the new name in place; a new error
 * refuses the whole rename. The edits are built only after that check, from the same rewrites.
 */
#include "kiv/lsp/rename.hpp"

#include <algorithm>

#include "kiv/lsp/files.hpp"
#include "features/rename_check.hpp"
#include "kiv/lsp/rename_edits.hpp"

namespace kiv::lsp {
namespace {

// Where a rename rewrites the old name, before the sites become editor edits.
struct RenamePlan {
  // The exported name for a plan across modules, else the text of the first occurrence; a rename
  // to this same name changes nothing.
  std::string old_name;
  std::vector<KeyedSpan> sites;  // sorted; an empty key is the requesting document
};

// Sites in modules without a file URI (the standard library, relative keys) are dropped.
std::vector<KeyedSpan> navigable_sites(std::vector<KeyedSpan> sites, const ModuleIndex& index) {
  // What remains has an indexed key and a URI, and for_each_module relies on both.
  std::erase_if(sites, [&](const KeyedSpan& site) { return !navigable_uri(index, site.key); });
  return sites;
}

std::optional<RenamePlan> cross_module_plan(const Analysis& analysis, uint32_t offset, const DocumentRef& document,
                                            const ModuleIndex& index, const AnalysisContext& context) {
  if (!document.key) return std::nullopt;
  auto target = resolve_in_index(index, *document.key, offset);
  if (!target) return std::nullopt;
  auto def = index.find(target->key);
  // A name defined in the standard library gets no plan across modules; plan_rename then tries the
  // document's own occurrences.
  if (def == index.end() || def->second.is_std) return std::nullopt;
  // The document is usually the largest module a rename reads: its analysis serves.
  auto sites = navigable_sites(cross_module_rename_spans(index, *target, context, {*document.key, &analysis}), index);
  if (sites.empty()) return std::nullopt;
  return RenamePlan{target->name, std::move(sites)};
}

std::optional<RenamePlan> document_plan(const Analysis& analysis, uint32_t offset) {
  std::vector<Span> occurrences = typed_occurrences(analysis.typed_spans(), offset);
  if (occurrences.empty()) return std::nullopt;
  Span first = occurrences.front();
  // Spans count characters and the text is bytes, so both ends are converted before the name is
  // cut out.
  std::size_t from = analysis.index.byte_of(first.start), to = analysis.index.byte_of(first.end);
  RenamePlan plan{analysis.text.substr(from, to - from), {}};
  // All sites share the empty key, so for_each_module sees a single module.
  for (Span s : occurrences) plan.sites.push_back({"", s});
  return plan;
}

std::optional<RenamePlan> plan_rename(const Analysis& analysis, Position position, const DocumentRef& document,
                                      const ModuleIndex& index, const AnalysisContext& context) {
  uint32_t offset = analysis.index.offset(position);
  if (auto plan = cross_module_plan(analysis, offset, document, index, context)) return plan;
  return document_plan(analysis, offset);
}

// Warnings and other lower severities do not count.
bool has_error(const Analysis& analysis) {
  return std::any_of(analysis.diagnostics.begin(), analysis.diagnostics.end(),
                     [](const LspDiagnostic& d) { return d.severity == LspSeverity::error; });
}

// The sites of one module, with the text they index and what a refusal calls it.
template <class Visit>
void for_each_module(const RenamePlan& plan, const Analysis& analysis, const DocumentRef& document,
                     const ModuleIndex& index, Visit visit) {
  // Each round takes the run of sites with one key, which is why they must be sorted: keys A, A, B
  // give the runs 0-2 and 2-3. The inner loop takes at least one site, so the outer one ends.
  for (std::size_t first = 0; first < plan.sites.size();) {
    std::size_t end = first;
    std::vector<Span> spans;
    for (; end < plan.sites.size() && plan.sites[end].key == plan.sites[first].key; ++end)
      spans.push_back(plan.sites[end].span);
    const std::string& key = plan.sites[first].key;
    if (key.empty()) {
      visit(ModuleRewrite{document.key.value_or(document.uri), document.key, analysis.text, analysis.base_dir,
                          std::move(spans), !has_error(analysis)},
            document.uri);
    } else {
      // The rewrite holds a view of this text, so it must refer to the index's own string and not
      // to a local copy.
      const std::string& text = index.at(key).text;
      // The document's analysis tells how it checked while the index holds the analysed text.
      std::optional<bool> clean;
      // Left unset for any other module; rename_breakage then finds the earlier state itself if it
      // needs it.
      if (key == document.key && text == analysis.text) clean = !has_error(analysis);
      visit(ModuleRewrite{key, key, text, parent_dir(key).value_or(analysis.base_dir), std::move(spans), clean},
            *navigable_uri(index, key));
    }
    first = end;
  }
}

WorkspaceEdit edit_of(const std::vector<ModuleRewrite>& rewrites, const std::vector<std::string>& uris,
                      const std::string& new_name) {
  WorkspaceEdit edit;
  // `rewrites` and `uris` run in parallel. Positions are computed on the old text, because an
  // editor applies the edits to what it has now.
  for (std::size_t i = 0; i < rewrites.size(); ++i)
    edit.changes[uris[i]] = rename_text_edits(rewrites[i].spans, LineIndex(rewrites[i].text), new_name);
  return edit;
}

}  // namespace

std::vector<TextEdit> rename_text_edits(const std::vector<Span>& occurrences, const LineIndex& lines,
                                        const std::string& new_name) {
  std::vector<TextEdit> out;
  for (Span s : occurrences) out.push_back({lines.range(s), new_name});
  return out;
}

RenameAnswer rename(const Analysis& analysis, Position position, const std::string& new_name,
                    const DocumentRef& document, const ModuleIndex& index, const AnalysisContext& context) {
  // The name is tested before any planning, so a bad one is refused even where there is nothing to
  // rename.
  if (auto reason = invalid_name_reason(new_name))
    return {std::nullopt, RenameRefusal{RenameRefusal::invalid_name, *reason}};
  auto plan = plan_rename(analysis, position, document, index, context);
  // An answer with neither edit nor refusal means that nothing here can be renamed.
  if (!plan) return {};
  // An unchanged name succeeds with an empty edit and skips the module checks.
  if (plan->old_name == new_name) return {WorkspaceEdit{}, std::nullopt};
  std::vector<ModuleRewrite> rewrites;
  std::vector<std::string> uris;
  // The rewrites view texts owned by the analysis and the index, both of which outlive this call.
  for_each_module(*plan, analysis, document, index, [&](ModuleRewrite rewrite, const std::string& uri) {
    rewrites.push_back(std::move(rewrite));
    uris.push_back(uri);
  });
  if (auto breakage = rename_breakage(rewrites, new_name, context.checks))
    return {std::nullopt, RenameRefusal{RenameRefusal::breaks_module, *breakage}};
  return {edit_of(rewrites, uris, new_name), std::nullopt};
}

}  // namespace kiv::lsp
