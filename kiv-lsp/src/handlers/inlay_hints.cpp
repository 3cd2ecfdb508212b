// textDocument/inlayHint, switched by the two inlay-hint settings.
#include "handlers/handlers.hpp"
#include "kiv/lsp/inlay_hints.hpp"

namespace kiv::lsp {

std::optional<std::vector<InlayHint>> handle_inlay_hints(Backend& backend, const RangeParams& params) {
  auto analysis = backend.analysis(params.text_document);
  if (!analysis) return std::nullopt;
  // The switches are read from the backend on each request, so a configuration change applies from
  // the next request on.
  InlayHintSettings settings{backend.inlay_variable_types, backend.inlay_parameter_types};
  return inlay_hints(*analysis, params.range, settings);
}

}  // namespace kiv::lsp
