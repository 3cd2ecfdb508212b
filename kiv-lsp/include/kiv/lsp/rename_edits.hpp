#pragma once
// Where a rename rewrites a name: the binding search that guards a lexical rewrite,
// and the edit list of a rename across modules.
#include <string_view>
#include <vector>

#include "kiv/common/span.hpp"
#include "kiv/lex/lexer.hpp"
#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/front_end.hpp"
#include "kiv/lsp/occurrences.hpp"
#include "kiv/lsp/workspace_index.hpp"
#include "kiv/parse/syntax.hpp"

namespace kiv::lsp {

// Identifier tokens spelled `name`, those inside interpolations included, in span
// order without repeats. Strings and comments never count.
std::vector<Span> identifier_token_spans(std::string_view text, std::string_view name);
void collect_identifier_tokens(const lex::LexedSource& lexed, std::span<const lex::Token> tokens, std::string_view name,
                               std::vector<Span>& out);

// Whether the node introduces a binding of `name` anywhere inside it; a mere use never does.
bool pattern_binds_name(const parse::Pattern& pattern, std::string_view name);
bool stmt_binds_name(const parse::Stmt& stmt, std::string_view name);
bool expr_binds_name(const parse::Expr& expr, std::string_view name);

// A module the caller has analysed already (the requesting document): its analysis
// stands in for the module's own while the indexed text is the analysed one.
struct KnownModule {
  std::string_view key;
  const Analysis* analysis = nullptr;
};

// The edits of renaming the target in its declaring module and in every workspace
// module importing it, sorted and without repeats. In a module that binds the name
// itself only the occurrences its check resolves to the export (or the import) change.
// Other modules are analysed, where that is needed, in `context`.
std::vector<KeyedSpan> cross_module_rename_spans(const ModuleIndex& index, const IndexTarget& target,
                                                 const AnalysisContext& context, const KnownModule& known = {});

}  // namespace kiv::lsp
