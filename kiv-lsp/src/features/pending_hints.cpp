/*
 * Collects the names that lack a written type, together with the type text the checker has for
 * them. Variables are looked up by their statement's extent in the declared-type map, and
 * parameters by their name's span in DeclarationRecords. Both walks append to a list the caller
 * owns.
 */
#include "features/pending_hints.hpp"

#include "features/declaration_walk.hpp"
#include "kiv/lsp/features/expr_walk.hpp"

namespace kiv::lsp {
namespace {

using parse::Expr;
using parse::Stmt;

// The map is keyed by the statement's start and end, not the name's; a declaration absent from it
// gets no hint.
void hint_declared(Span stmt_span, Span name_span, const DeclaredTypes& types, std::vector<PendingHint>& hints) {
  if (auto it = types.find({stmt_span.start, stmt_span.end}); it != types.end())
    hints.push_back({name_span, it->second});
}

void hint_parameters(const Expr::Lambda& lambda, const DeclarationRecords& records, std::vector<PendingHint>& hints) {
  for (const parse::Param& param : lambda.params) {
    // Only a plain binding has a single name to hang a hint on; a destructuring pattern leaves
    // this null.
    auto* binding = param.pattern ? param.pattern->as<parse::Pattern::Binding>() : nullptr;
    if (!param.ty && binding)
      if (const check::TypedSpan* typed = records.find(binding->span)) hints.push_back({binding->span, typed->text});
    // Defaults are entered even when the parameter itself has a type, since a lambda inside one
    // may have unannotated parameters.
    if (param.default_value) parameter_type_hints(*param.default_value, records, hints);
  }
}

}  // namespace

// The map keeps pointers into `spans`, so that vector must outlive the records and not reallocate.
DeclarationRecords::DeclarationRecords(const std::vector<check::TypedSpan>& spans) {
  for (const check::TypedSpan& ts : spans) {
    // A span whose declaration lies elsewhere is a use and would give a wrong record for its
    // position.
    bool own = !ts.decl_span || (ts.decl_span->start == ts.span.start && ts.decl_span->end == ts.span.end);
    // try_emplace leaves an existing entry alone, so the first span at a position wins.
    if (own) records_.try_emplace({ts.span.start, ts.span.end}, &ts);
  }
}

const check::TypedSpan* DeclarationRecords::find(Span name) const {
  auto it = records_.find({name.start, name.end});
  return it == records_.end() ? nullptr : it->second;
}

namespace {

// The variable hints' walk: a statement's own hint comes before those nested in
// its initializer, then the next statement's.
class VariableHintWalk : public StmtExprWalk<VariableHintWalk> {
 public:
  VariableHintWalk(const DeclaredTypes& types, std::vector<PendingHint>& hints) : types_(types), hints_(hints) {}

 private:
  // The base class calls the private enter_stmt and enter_expr.
  friend class StmtExprWalk<VariableHintWalk>;

  void enter_stmt(const Stmt& stmt) {
    if (auto* val = stmt.as<Stmt::Val>()) {
      auto* binding = val->pattern ? val->pattern->as<parse::Pattern::Binding>() : nullptr;
      if (!val->ty && binding) hint_declared(val->span, binding->span, types_, hints_);
      push(val->value);
    } else if (auto* var = stmt.as<Stmt::Var>()) {
      if (!var->ty) hint_declared(var->span, var->name_span, types_, hints_);
      push(var->value);
    } else if (auto* e = stmt.as<Stmt::ExprStmt>()) {
      push(e->expr);
    }
  }

  void enter_expr(const Expr& expr) {
    if (auto* block = expr.as<Expr::Block>()) {
      // The result is pushed before the statements so that it is walked after them, as it stands
      // in the source.
      push(block->result);
      push(block->stmts);
      return;
    }
    // The mark limits the reordering below to this expression's children, leaving work pushed
    // earlier in place.
    std::size_t since = mark();
    for_each_declaring_child(expr, Literals::skip, [&](const Expr& child) { push(&child); });
    enter_in_pushed_order(since);
  }

  const DeclaredTypes& types_;
  std::vector<PendingHint>& hints_;
};

}  // namespace

void variable_type_hints(const parse::List<Stmt>& stmts, const DeclaredTypes& types, std::vector<PendingHint>& hints) {
  VariableHintWalk(types, hints).run(stmts);
}

// A lambda's parameter defaults are walked where its parameters are hinted, so
// only lambdas nested in defaults nest these walks.
void parameter_type_hints(const Expr& expr, const DeclarationRecords& records, std::vector<PendingHint>& hints) {
  walk_declaring(expr, Literals::enter, [&](const Expr& e) {
    if (auto* lambda = e.as<Expr::Lambda>()) hint_parameters(*lambda, records, hints);
  });
}

}  // namespace kiv::lsp
