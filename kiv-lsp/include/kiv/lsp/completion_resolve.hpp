#pragma once
// completionItem/resolve: the documentation of the item's name and, for a name of
// another module, the edit that imports it. Everything else comes back as sent.
#include <functional>
#include <optional>
#include <string>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/protocol.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {

// The item's "uri" and "name" data; none when either is missing or not a string.
struct ResolveTarget {
  std::string uri;
  std::string name;
  std::optional<std::string> module;
  std::optional<std::string> owner;
};
std::optional<ResolveTarget> resolve_target(const CompletionItem& item);

// `analysis` is that of the open document named by the item's "uri"; `with_index`
// runs its callback under the workspace index's read lock.
CompletionItem completion_resolve(
    CompletionItem item, const ResolveTarget& target, const Analysis& analysis,
    const std::function<void(const std::function<void(const ModuleIndex&)>&)>& with_index);

}  // namespace kiv::lsp
