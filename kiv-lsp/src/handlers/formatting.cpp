// textDocument/formatting: one edit replacing the whole document, or null.
#include "kiv/lsp/backend.hpp"
#include "kiv/lsp/formatting.hpp"
#include "kiv/lsp/positions.hpp"

namespace kiv::lsp {

std::optional<TextEdit> whole_document_edit(std::string_view text) {
  auto formatted = format_text(text);
  if (!formatted) return std::nullopt;
  return TextEdit{{{0, 0}, LineIndex(text).end()}, std::move(*formatted)};
}

void register_formatting_handler(Backend& backend) {
  backend.client.on_request("textDocument/formatting", jsonrpc::SyncRequestHandler([&backend](const Json& p) -> Json {
    auto uri = document_uri(p);
    auto text = uri ? backend.documents.get(*uri) : std::nullopt;
    if (!text) return nullptr;
    auto edit = whole_document_edit(*text);
    if (!edit) return nullptr;
    return Json::array({{{"range", to_json(edit->range)}, {"newText", edit->new_text}}});
  }));
}

}  // namespace kiv::lsp
