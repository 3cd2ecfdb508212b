#pragma once
// textDocument/semanticTokens/full: lambda parameters, written type names and
// every typed name, classified by the legend announced at initialisation.
#include <cstdint>
#include <set>
#include <utility>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/protocol.hpp"
#include "kiv/parse/syntax.hpp"

namespace kiv::lsp {

// Indexes into the legend "variable", "parameter", "function", "type", "namespace".
enum class SemanticTokenType : uint32_t { variable = 0, parameter = 1, function = 2, type = 3, namespace_ = 4 };

// The (start, end) of every lambda parameter written as a plain name, through
// the expressions that can hold lambdas (object and array literals not entered).
void lambda_parameter_spans(const parse::Expr& expr, std::set<std::pair<uint32_t, uint32_t>>& out);

// Single-line tokens sorted by position, overlaps dropped, in the relative encoding.
SemanticTokens semantic_tokens(const Analysis& analysis);

}  // namespace kiv::lsp
