#pragma once

// One call as the call checker sees it, whether written `f(a)` or `a.f()`,
// and the stages that type its arguments and its result.

#include <optional>
#include <string_view>
#include <vector>

#include "check.hpp"

namespace kiv::check {

struct CallSite {
  std::optional<std::string_view> callee_name;  // set when the callee is a plain identifier
  Span callee_span;
  const parse::Expr* callee_expr = nullptr;  // absent for a member call's name
  std::vector<const parse::Expr*> args;
  bool trailing_comma = false;
  Span span;
};

struct TailRestore {
  ~TailRestore() { c.tail_position = saved; }
  Checker& c;
  bool saved;
};

// What a trial typing may leave behind. Scopes it opens are closed on every exit,
// so lengths and a few small sets are enough: no copy of the environment.
struct Checkpoint {
  explicit Checkpoint(const Checker& c)
      : diagnostics(c.diagnostics.size()),
        typed_spans(c.typed_spans.size()),
        param_spans(c.pending_param_spans.size()),
        binding_spans(c.pending_binding_spans.size()),
        scopes(c.env.scope_count()),
        function(c.current_function),
        tail(c.tail_position),
        consumed(c.consumed_streams),
        narrowings(c.path_narrowings),
        shadow_spans(c.reported_shadow_spans) {}
  void restore(Checker& c) const {
    c.diagnostics.resize(diagnostics);
    c.typed_spans.resize(typed_spans);
    c.pending_param_spans.resize(param_spans);
    c.pending_binding_spans.resize(binding_spans);
    c.env.truncate_scopes(scopes);
    c.current_function = function;
    c.tail_position = tail;
    c.consumed_streams = consumed;
    c.path_narrowings = narrowings;
    c.reported_shadow_spans = shadow_spans;
  }
  std::size_t diagnostics, typed_spans, param_spans, binding_spans, scopes;
  std::optional<std::string> function;
  bool tail;
  std::unordered_set<uint64_t> consumed;
  std::vector<PathNarrowing> narrowings;
  std::unordered_set<Span, SpanHash> shadow_spans;
};

struct CheckedArguments {
  std::vector<TypedExpr> args;
  TypeList params;  // the parameter types with the call's bindings substituted
};

Checked<TypedExpr> check_call_site(Checker& c, const CallSite& site);

// Types, binds and tests every argument against a Function callee.
Checked<CheckedArguments> check_call_arguments(Checker& c, const Type& fn, const CallSite& site,
                                               TypeVarBindings& bindings, bool saved_tail);
// The too-few-arguments error, or the partial application's type; absent when the result stays.
std::optional<Checked<Type>> partial_or_required(const Type& fn, const TypeList& params, const CallSite& site,
                                                 const Type& ret);
// Iteration functions over streams, and streams handed to consuming functions.
void apply_stream_rules(Checker& c, const CallSite& site, const std::vector<TypedExpr>& args, Type& ty);

}  // namespace kiv::check
