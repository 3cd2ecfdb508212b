#include "kiv/lsp/check_step.hpp"

namespace kiv::lsp {

// The type checker has not landed yet: every program passes, so the analysis
// publishes the parser's diagnostics and the unused-import hints alone.
CheckOutcome check_document(const parse::Program&, const std::string&) { return {}; }

}  // namespace kiv::lsp
