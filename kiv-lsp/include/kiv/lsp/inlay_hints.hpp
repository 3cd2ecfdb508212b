#pragma once
// textDocument/inlayHint: ": Type" after the names of unannotated `val` and `var`
// declarations and of unannotated lambda parameters.
#include <vector>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {

struct InlayHintSettings {
  bool variable_types = true;
  bool parameter_types = true;
};

// All variable hints in walk order, then all parameter hints, those within the range
// (both ends included). Empty when the document does not type-check.
std::vector<InlayHint> inlay_hints(const Analysis& analysis, Range range, InlayHintSettings settings);

// The hints whose position lies within the range, in their order.
std::vector<InlayHint> hints_in_range(std::vector<InlayHint> hints, Range range);

}  // namespace kiv::lsp
