#include <mutex>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/check_step.hpp"
#include "kiv/lsp/positions.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {
namespace {

std::string import_base_dir(const std::optional<std::string>& dir) {
  if (dir) return *dir;
  auto& root = WORKSPACE_ROOT();
  std::shared_lock lock(root.lock);
  return root.value.value_or(".");
}

}  // namespace

Analysis analyze(std::string_view text, const std::optional<std::string>& dir) {
  Analysis out;
  out.parsed = parse_text(text);
  LineIndex index(text);
  for (const auto& d : out.parsed.diagnostics) out.diagnostics.push_back(to_lsp_diagnostic(index, d));

  CheckOutcome check = check_document(out.parsed.program, import_base_dir(dir));
  if (!check.succeeded)
    for (const auto& d : check.diagnostics) out.diagnostics.push_back(to_lsp_diagnostic(index, d));
  out.checked = check.succeeded;

  for (auto& d : unused_import_diagnostics(text, out.parsed)) out.diagnostics.push_back(std::move(d));

  for (const auto& stmt : out.parsed.program.stmts) {
    auto* import = stmt.as<parse::Stmt::Import>();
    if (!import) continue;
    for (const auto& item : import->bindings) {
      ImportBinding binding;
      binding.local_name = std::string(item.alias ? *item.alias : item.name);
      binding.module_path = std::string(import->path);
      binding.type_text = check.imported_type_text(import->path, item.name);
      out.import_bindings.push_back(std::move(binding));
    }
  }
  return out;
}

}  // namespace kiv::lsp
