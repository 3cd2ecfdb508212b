// initialize, initialized, shutdown and workspace/didChangeConfiguration.
#include <mutex>

#include "handlers/handlers.hpp"
#include "kiv/lsp/uri.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {
namespace {

const Json* member(const Json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

bool flag_or_true(const Json* settings, const char* key) {
  const Json* value = settings ? member(*settings, key) : nullptr;
  return value && value->is_boolean() ? value->get<bool>() : true;
}

std::optional<std::string> root_from(const Json& params) {
  if (const Json* root = member(params, "rootUri"); root && root->is_string())
    if (auto path = file_uri_to_path(root->get<std::string>())) return path;
  if (const Json* folders = member(params, "workspaceFolders"); folders && folders->is_array() && !folders->empty())
    if (const Json* uri = member((*folders)[0], "uri"); uri && uri->is_string())
      if (auto path = file_uri_to_path(uri->get<std::string>())) return path;
  return std::nullopt;
}

bool client_supports_snippets(const Json& params) {
  const Json* j = member(params, "capabilities");
  for (const char* key : {"textDocument", "completion", "completionItem", "snippetSupport"}) {
    if (!j) return false;
    j = member(*j, key);
  }
  return j && j->is_boolean() && j->get<bool>();
}

Json capabilities() {
  return {
      {"textDocumentSync", 1},
      {"selectionRangeProvider", true},
      {"hoverProvider", true},
      {"completionProvider", {{"resolveProvider", true}, {"triggerCharacters", Json::array({".", " ", "\"", "/"})}}},
      {"signatureHelpProvider", {{"triggerCharacters", Json::array({"(", ","})}, {"retriggerCharacters", Json::array({","})}}},
      {"definitionProvider", true},
      {"typeDefinitionProvider", true},
      {"referencesProvider", true},
      {"documentHighlightProvider", true},
      {"documentSymbolProvider", true},
      {"workspaceSymbolProvider", true},
      {"codeActionProvider", {{"codeActionKinds", Json::array({"quickfix", "source.organizeImports"})}, {"resolveProvider", false}}},
      {"codeLensProvider", {{"resolveProvider", false}}},
      {"documentFormattingProvider", true},
      {"renameProvider", true},
      {"documentLinkProvider", {{"resolveProvider", false}}},
      {"foldingRangeProvider", true},
      {"semanticTokensProvider",
       {{"legend", {{"tokenTypes", Json::array({"variable", "parameter", "function", "type", "namespace"})},
                    {"tokenModifiers", Json::array()}}},
        {"range", false},
        {"full", true}}},
      {"inlayHintProvider", true},
  };
}

Json initialize(Backend& backend, const Json& params) {
  std::optional<std::string> root = root_from(params);
  if (root) {
    auto& guarded = WORKSPACE_ROOT();
    std::unique_lock lock(guarded.lock);
    guarded.value = *root;
  }
  backend.snippet_support = client_supports_snippets(params);
  const Json* options = member(params, "initializationOptions");
  const Json* inlay = options ? member(*options, "inlayHints") : nullptr;
  backend.inlay_variable_types = flag_or_true(inlay, "variableTypes");
  backend.inlay_parameter_types = flag_or_true(inlay, "parameterTypes");
  {
    auto& index = WORKSPACE_INDEX();
    std::unique_lock lock(index.lock);
    rebuild_index(index.value, root);
  }
  return {{"capabilities", capabilities()}, {"serverInfo", {{"name", "kiv-lsp"}, {"version", "1.1.0"}}}};
}

void change_configuration(Backend& backend, const Json& params) {
  const Json* settings = member(params, "settings");
  const Json* inlay = settings ? member(*settings, "inlayHints") : nullptr;
  if (!inlay && settings)
    if (const Json* kiv = member(*settings, "kiv")) inlay = member(*kiv, "inlayHints");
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
