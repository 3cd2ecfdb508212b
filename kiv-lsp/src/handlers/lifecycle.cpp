// initialize, initialized, shutdown and workspace/didChangeConfiguration.
#include <algorithm>

#include "handlers/handlers.hpp"
#include "kiv/lsp/uri.hpp"

namespace kiv::lsp {
namespace {

bool flag_or_true(const Json* settings, const char* key) {
  const Json* value = settings ? json_member(*settings, key) : nullptr;
  return value && value->is_boolean() ? value->get<bool>() : true;
}

std::optional<std::string> root_from(const Json& params) {
  if (const Json* root = json_member(params, "rootUri"); root && root->is_string())
    if (auto path = file_uri_to_path(root->get<std::string>())) return path;
  if (const Json* folders = json_member(params, "workspaceFolders"); folders && folders->is_array() && !folders->empty())
    if (const Json* uri = json_member((*folders)[0], "uri"); uri && uri->is_string())
      if (auto path = file_uri_to_path(uri->get<std::string>())) return path;
  return std::nullopt;
}

// capabilities.textDocument.completion.completionItem.<key>, when the client sent it.
const Json* completion_item_capability(const Json& params, const char* key) {
  const Json* j = json_member(params, "capabilities");
  for (const char* step : {"textDocument", "completion", "completionItem", key}) {
    if (!j) return nullptr;
    j = json_member(*j, step);
  }
  return j;
}

bool client_supports_snippets(const Json& params) {
  const Json* j = completion_item_capability(params, "snippetSupport");
  return j && j->is_boolean() && j->get<bool>();
}

// A client may leave an item's import edit to completionItem/resolve only when it
// says it resolves that property.
bool client_resolves_completion_edits(const Json& params) {
  const Json* support = completion_item_capability(params, "resolveSupport");
  const Json* properties = support ? json_member(*support, "properties") : nullptr;
  if (!properties || !properties->is_array()) return false;
  return std::any_of(properties->begin(), properties->end(),
                     [](const Json& p) { return p.is_string() && p.get<std::string>() == "additionalTextEdits"; });
}

Json initialize(Backend& backend, const Json& params) {
  std::optional<std::string> root = root_from(params);
  backend.snippet_support = client_supports_snippets(params);
  backend.resolves_completion_edits = client_resolves_completion_edits(params);
  const Json* options = json_member(params, "initializationOptions");
  const Json* inlay = options ? json_member(*options, "inlayHints") : nullptr;
  backend.inlay_variable_types = flag_or_true(inlay, "variableTypes");
  backend.inlay_parameter_types = flag_or_true(inlay, "parameterTypes");
  backend.workspace.open(root);
  return to_json(InitializeResult{advertised_capabilities(), ServerInfo{"kiv-lsp", "1.1.0"}});
}

void change_configuration(Backend& backend, const Json& params) {
  const Json* settings = json_member(params, "settings");
  const Json* inlay = settings ? json_member(*settings, "inlayHints") : nullptr;
  if (!inlay && settings)
    if (const Json* kiv = json_member(*settings, "kiv")) inlay = json_member(*kiv, "inlayHints");
  backend.inlay_variable_types = flag_or_true(inlay, "variableTypes");
  backend.inlay_parameter_types = flag_or_true(inlay, "parameterTypes");
}

}  // namespace

void register_lifecycle_handlers(Backend& backend) {
  auto& rpc = backend.client;
  rpc.on_request("initialize", jsonrpc::SyncRequestHandler([&backend](const Json& p) { return initialize(backend, p); }));
  rpc.on_notification("initialized", [&backend](const Json&) {
    backend.client.notify("window/logMessage", {{"type", 3}, {"message", "kiv-lsp ready"}});
  });
  rpc.on_request("shutdown", jsonrpc::SyncRequestHandler([](const Json&) { return Json(nullptr); }));
  rpc.on_notification("workspace/didChangeConfiguration",
                      [&backend](const Json& p) { change_configuration(backend, p); });
}

}  // namespace kiv::lsp
