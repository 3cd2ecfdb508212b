#pragma once
// What one server knows of its workspace beyond the open documents: the root, the
// module index, the checks of imported modules, the auto-import types and the
// prelude. Each server holds its own, so two servers in one process are independent.
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/check_step.hpp"
#include "kiv/lsp/features/completion/module_types.hpp"
#include "kiv/lsp/features/prelude.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {

class WorkspaceState {
 public:
  WorkspaceState() = default;
  WorkspaceState(const WorkspaceState&) = delete;
  WorkspaceState& operator=(const WorkspaceState&) = delete;

  // Takes the root the client named, when it named one, and indexes the standard
  // library and, given a root, the workspace's files afresh.
  void open(const std::optional<std::string>& root);

  std::optional<std::string> root() const;
  // Where a document's imports resolve: its own directory, else the root, else ".".
  std::string base_dir(const std::optional<std::string>& document_dir) const;
  // The checks and the default directory for analysing modules other than the document.
  AnalysisContext analysis_context();

  // Runs `use` on the index under its read lock, and returns what it returns.
  template <class Use>
  decltype(auto) read_index(Use&& use) const {
    std::shared_lock lock(index_lock_);
    return std::forward<Use>(use)(std::as_const(index_));
  }
  // Runs `change` on the index under its write lock, and returns what it returns.
  template <class Change>
  decltype(auto) write_index(Change&& change) {
    std::unique_lock lock(index_lock_);
    return std::forward<Change>(change)(index_);
  }

  ModuleChecks& checks() { return checks_; }
  ModuleTypes& module_types() { return module_types_; }
  // Built from the embedded sources by its first reader, then never changed.
  const std::vector<PreludeEntry>& prelude();

 private:
  mutable std::shared_mutex root_lock_;
  std::optional<std::string> root_;
  mutable std::shared_mutex index_lock_;
  ModuleIndex index_;
  ModuleChecks checks_;
  ModuleTypes module_types_{checks_};
  std::once_flag prelude_built_;
  std::vector<PreludeEntry> prelude_;
};

}  // namespace kiv::lsp
