/*
 * Maintains the checker's shared state: the table of built-in names, a lazily filled index of
 * written type bodies, and the snapshots that undo a trial check. A trial calls snapshot first and
 * restore afterwards on the same checker. State that a trial can change must be handled in both
 * functions, or it leaks into later checks.
 */
#include "checker.hpp"

namespace kiv::check {

Checker::Checker() = default;

void Checker::define_builtin(std::string_view name, Type ty) {
  // A second registration replaces the first, so the name keeps one intrinsic entry.
  if (!env.scopes.empty())
    if (const Binding* old = env.scopes.back().find(name)) intrinsics.erase(old->id);
  // The old id has to be dropped before this call, while the name still leads to it. Only the
  // innermost scope was searched, so an outer binding of the same name keeps its entry.
  uint64_t id = env.define(name, std::move(ty), false, std::nullopt);
  intrinsics.emplace(id, std::string(name));
}

void Checker::index_written_type_decls() const {
  if (!type_decls_unindexed) return;
  // When a name is declared twice, the later body replaces the earlier one.
  for (const ProgramTypeDecl& d : program_type_decls)
    type_decl_exprs.insert_or_assign(std::string(d.decl->name), d.decl->ty);
  type_decls_unindexed = false;
}

const parse::TypeExpr* Checker::written_type_decl(std::string_view name) const {
  index_written_type_decls();
  // The table stores pointers, so the lookup yields a pointer to one, or null for an unknown name.
  const parse::TypeExpr* const* written = type_decl_exprs.find(name);
  return written ? *written : nullptr;
}

bool Checker::is_intrinsic_name(std::string_view name) const {
  // The table is keyed by id, so a name needs a scan.
  for (const auto& [id, n] : intrinsics)
    if (n == name) return true;
  return false;
}

CheckerSnapshot Checker::snapshot() const {
  CheckerSnapshot s;
  s.current_function = current_function;
  // Lists that a trial only appends to are recorded by length, which avoids copying them.
  s.function_scope_marks_len = function_scope_marks.size();
  s.local_frames_len = local_frames.size();
  s.scope_count = env.scopes.size();
  s.pending_param_spans_len = pending_param_spans.size();
  s.tail_position = tail_position;
  s.diagnostics_len = diagnostics.size();
  s.typed_spans_len = typed_spans.size();
  s.pending_binding_spans_len = pending_binding_spans.size();
  s.function_ids_len = function_ids.size();
  // These can be changed in place, so a length would not be enough and they are copied whole.
  s.scopes = env.scopes;
  s.local_frames = local_frames;
  s.path_narrowings = path_narrowings;
  s.consumed_streams = consumed_streams;
  s.reported_shadow_spans = reported_shadow_spans;
  s.overload_binding_ids = overload_binding_ids;
  s.predeclared_functions = predeclared_functions;
  s.module_names = module_names;
  s.type_var_bindings = type_var_bindings;
  s.call_expected_type = call_expected_type;
  return s;
}

namespace {
template <class List>
void cut(List& list, std::size_t len) {
  // Only shrinks: with a saved length of 3, a list of 5 is cut to 3 and a list of 2 stays as it
  // is.
  if (list.size() > len) list.resize(len);
}
}  // namespace

void Checker::restore(const CheckerSnapshot& s) {
  cut(function_scope_marks, s.function_scope_marks_len);
  cut(pending_param_spans, s.pending_param_spans_len);
  cut(pending_binding_spans, s.pending_binding_spans_len);
  cut(diagnostics, s.diagnostics_len);
  cut(typed_spans, s.typed_spans_len);
  cut(function_ids, s.function_ids_len);
  // Copied rather than moved, so one snapshot can serve several trials in turn.
  env.scopes = s.scopes;
  local_frames = s.local_frames;
  current_function = s.current_function;
  tail_position = s.tail_position;
  path_narrowings = s.path_narrowings;
  consumed_streams = s.consumed_streams;
  reported_shadow_spans = s.reported_shadow_spans;
  overload_binding_ids = s.overload_binding_ids;
  predeclared_functions = s.predeclared_functions;
  module_names = s.module_names;
  type_var_bindings = s.type_var_bindings;
  call_expected_type = s.call_expected_type;
}

}  // namespace kiv::check
