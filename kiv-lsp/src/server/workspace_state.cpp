/*
 * Keeps the workspace root under its own lock, routes index rebuilds through write_index, and
 * builds the prelude once, on first use.
 */
#include "kiv/lsp/workspace_state.hpp"

#include "kiv/lsp/stdlib.hpp"

namespace kiv::lsp {

// A client that names no root keeps whatever root it named before.
void WorkspaceState::open(const std::optional<std::string>& root) {
  if (root) {
    std::unique_lock lock(root_lock_);
    root_ = *root;
  }
  // The root lock is already released here. The rebuild receives the argument, not the kept root,
  // so it sees an empty optional when the client names none.
  write_index([&](ModuleIndex& index) { rebuild_index(index, root); });
}

std::optional<std::string> WorkspaceState::root() const {
  std::shared_lock lock(root_lock_);
  return root_;
}

std::string WorkspaceState::base_dir(const std::optional<std::string>& document_dir) const {
  if (document_dir) return *document_dir;
  return root().value_or(".");
}

AnalysisContext WorkspaceState::analysis_context() { return AnalysisContext{checks_, base_dir(std::nullopt)}; }

const std::vector<PreludeEntry>& WorkspaceState::prelude() {
  std::call_once(prelude_built_, [this] {
    prelude_ = build_prelude({PRELUDE_MODULES.begin(), PRELUDE_MODULES.end()}, std_module_source);
  });
  return prelude_;
}

}  // namespace kiv::lsp
