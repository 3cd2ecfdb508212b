#pragma once
// The walks that find the names an inlay hint follows: unannotated `val` and `var`
// declarations (typed from the declared-type map) and unannotated lambda parameters
// (typed from the checker's record of their declaration).
#include <string>
#include <unordered_map>
#include <vector>

#include "kiv/check/typed.hpp"
#include "kiv/common/span.hpp"
#include "kiv/lsp/type_text.hpp"
#include "kiv/parse/syntax.hpp"

namespace kiv::lsp {

struct PendingHint {
  Span name_span;
  std::string label;  // the checker's type text, not yet rendered
  friend bool operator==(const PendingHint&, const PendingHint&) = default;
};

// Statements in order, each declaration before the ones nested in its initializer.
void variable_type_hints(const parse::List<parse::Stmt>& stmts, const DeclaredTypes& types,
                         std::vector<PendingHint>& hints);

// The checker's record of each declaration: the first typed span at a position that
// has no declaration span or names itself as its declaration. Built once, so each
// parameter costs a lookup rather than a pass over every typed span.
class DeclarationRecords {
 public:
  explicit DeclarationRecords(const std::vector<check::TypedSpan>& spans);
  const check::TypedSpan* find(Span name) const;

 private:
  std::unordered_map<SpanKey, const check::TypedSpan*, SpanKeyHash> records_;
};

// Also enters object and array literals and parameter defaults.
void parameter_type_hints(const parse::Expr& expr, const DeclarationRecords& records, std::vector<PendingHint>& hints);

}  // namespace kiv::lsp
