// initialize, initialized, shutdown and workspace/didChangeConfiguration.
#include <algorithm>

#include "handlers/handlers.hpp"
#include "kiv/lsp/uri.hpp"

namespace kiv::lsp {
namespace {

// A missing setting counts as on; only an explicit false turns it off.
bool on_unless_off(const std::optional<bool>& flag) { return flag.value_or(true); }

// A root_uri that does not convert to a path falls through to the workspace folders, of which only
// the first is tried. With neither, the workspace is opened with no root.
std::optional<std::string> root_from(const InitializeParams& params) {
  if (params.root_uri)
    if (auto path = file_uri_to_path(*params.root_uri)) return path;
  if (!params.workspace_folders.empty())
    if (const auto& uri = params.workspace_folders.front().uri)
      if (auto path = file_uri_to_path(*uri)) return path;
  return std::nullopt;
}

// A client may leave an item's import edit to completionItem/resolve only when it
// says it resolves that property.
bool client_resolves_completion_edits(const CompletionItemCapabilities& item) {
  const auto& properties = item.resolve_properties;
  return std::find(properties.begin(), properties.end(), "additionalTextEdits") != properties.end();
}

// Shared by initialize and the configuration change. Each call sets both switches, so one left out
// of a later change goes back to on instead of keeping its earlier value.
void set_inlay_hints(Backend& backend, const InlayHintSwitches& switches) {
  backend.inlay_variable_types = on_unless_off(switches.variable_types);
  backend.inlay_parameter_types = on_unless_off(switches.parameter_types);
}

// Records what the client supports on the backend, where the completion handler reads it later,
// then opens the workspace before replying.
InitializeResult initialize(Backend& backend, const InitializeParams& params) {
  backend.snippet_support = params.completion_item.snippet_support;
  backend.resolves_completion_edits = client_resolves_completion_edits(params.completion_item);
  set_inlay_hints(backend, params.inlay_hints);
  backend.workspace.open(root_from(params));
  return InitializeResult{advertised_capabilities(), ServerInfo{"kiv-lsp", "1.1.0"}};
}

}  // namespace

// The handlers capture the backend by reference, so it must outlive their registration.
void register_lifecycle_handlers(Backend& backend) {
  auto& rpc = backend.client;
  rpc.on_typed_request<InitializeParams>("initialize",
                                         [&backend](const InitializeParams& p) { return initialize(backend, p); });
  rpc.on_notification("initialized", [&backend](const Json&) {
    // In the protocol, message type 3 is an informational message.
    backend.client.notify("window/logMessage", {{"type", 3}, {"message", "kiv-lsp ready"}});
  });
  // Only answers null, as the protocol expects; no server state is released here.
  rpc.on_request("shutdown", jsonrpc::SyncRequestHandler([](const Json&) { return Json(nullptr); }));
  rpc.on_typed_notification<DidChangeConfigurationParams>(
      "workspace/didChangeConfiguration",
      [&backend](const DidChangeConfigurationParams& p) { set_inlay_hints(backend, p.inlay_hints); });
}

}  // namespace kiv::lsp
