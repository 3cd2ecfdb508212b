#pragma once
// A whole server on a pipe pair, for tests that go through the protocol:
// initialise on a fixture workspace, open documents, send requests.
#include <future>
#include <string>

#include "kiv/lsp/backend.hpp"
#include "rpc_peer.h"
#include "temp_tree.hpp"

namespace kiv::lsp::testing {

// The params of a request at a position of a document.
inline Json position_params(const std::string& uri, uint32_t line, uint32_t character) {
  return {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
}

class Session {
 public:
  Session() {
    register_handlers(backend);
    status_ = std::async(std::launch::async, [this] { return endpoint.serve(); });
  }
  // Initialised with `tree` as its workspace root.
  explicit Session(const TempTree& tree) : Session() {
    call("initialize", {{"capabilities", Json::object()}, {"rootUri", uri_of(tree.root())}});
    peer.notify("initialized");
  }
  ~Session() {
    peer.close_input();
    status_.wait();
  }

  static std::string uri_of(const std::string& path) { return "file://" + path; }

  Json call(const std::string& method, Json params) {
    int id = next_id_++;
    peer.request(id, method, std::move(params));
    return peer.reply(id);
  }
  // The result member of the reply (null on an error or a time-out).
  Json result(const std::string& method, Json params) {
    return call(method, std::move(params)).value("result", Json());
  }

  // Opens the document and returns the diagnostics published for it.
  Json open(const std::string& uri, const std::string& text) {
    peer.notify("textDocument/didOpen",
                {{"textDocument", {{"uri", uri}, {"languageId", "kiv"}, {"version", 1}, {"text", text}}}});
    return diagnostics_of(uri);
  }
  Json change(const std::string& uri, const std::string& text) {
    peer.notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri}, {"version", 2}}}, {"contentChanges", {{{"text", text}}}}});
    return diagnostics_of(uri);
  }
  // The next diagnostics published for `uri`, skipping other messages; null on a time-out.
  Json diagnostics_of(const std::string& uri) {
    while (auto m = peer.read()) {
      if (m->value("method", "") == "textDocument/publishDiagnostics" && (*m)["params"]["uri"] == uri)
        return (*m)["params"]["diagnostics"];
    }
    return nullptr;
  }
  // A request after notifications makes sure they have been handled.
  void sync() { call("sync-probe/none", Json::object()); }

  RpcPeer peer;
  jsonrpc::Endpoint endpoint{peer.server_in(), peer.server_out()};
  Backend backend{endpoint};

 private:
  std::future<int> status_;
  int next_id_ = 1;
};

}  // namespace kiv::lsp::testing
