#pragma once

// The whole state of one type check, and the snapshot that lets a trial
// check (one overload candidate) be rolled back without a trace.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "env.hpp"
#include "infer.hpp"
#include "narrow.hpp"
#include "kiv/check/program.hpp"
#include "kiv/check/typed.hpp"
#include "kiv/common/diagnostic.hpp"
#include "kiv/common/text_hash.hpp"
#include "kiv/parse/syntax.hpp"

namespace kiv::check {

// (module path as the import writes it, exported name)
struct ModuleName {
  std::string module;
  std::string name;
  friend bool operator==(const ModuleName&, const ModuleName&) = default;
};

struct ModuleNameHash {
  std::size_t operator()(const ModuleName& k) const {
    return std::hash<std::string>{}(k.module) * 31 + std::hash<std::string>{}(k.name);
  }
};

struct SpanHash {
  std::size_t operator()(const Span& s) const {
    return (static_cast<std::size_t>(s.file_id) * 1000003u + s.start) * 1000003u + s.end;
  }
};

using PathNarrowing = std::pair<NarrowPath, Type>;
// One function or lambda body's captures, by binding id.
using LocalFrame = std::unordered_map<uint64_t, Capture>;

struct CheckerSnapshot {
  std::optional<std::string> current_function;
  std::size_t function_scope_marks_len = 0;
  std::size_t local_frames_len = 0;
  std::size_t scope_count = 0;
  std::size_t pending_param_spans_len = 0;
  bool tail_position = false;
  std::size_t diagnostics_len = 0;
  // Beyond the lengths: what a trial may change in place.
  std::size_t typed_spans_len = 0;
  std::size_t pending_binding_spans_len = 0;
  std::size_t function_ids_len = 0;
  std::vector<Scope> scopes;
  std::vector<LocalFrame> local_frames;
  std::vector<PathNarrowing> path_narrowings;
  std::unordered_set<uint64_t> consumed_streams;
  std::unordered_set<Span, SpanHash> reported_shadow_spans;
  std::unordered_set<uint64_t> overload_binding_ids;
  std::unordered_set<uint64_t> predeclared_functions;
  std::unordered_set<std::string> module_names;
  TypeVarBindings type_var_bindings;
  std::optional<Type> call_expected_type;
};

struct Checker {
  Checker();

  // Binds a built-in signature in the innermost scope and records it as an intrinsic.
  void define_builtin(std::string_view name, Type ty);
  bool is_intrinsic_name(std::string_view name) const;

  CheckerSnapshot snapshot() const;
  // Rolls everything a trial changed back to the snapshot.
  void restore(const CheckerSnapshot& snap);

  // ---- environment and results ----
  Env env;
  std::vector<Diagnostic> diagnostics;
  std::vector<TypedSpan> typed_spans;
  std::vector<TypedForeignBinding> foreign_bindings;
  std::vector<std::pair<Span, Type>> pending_param_spans;
  std::vector<std::pair<Span, Type>> pending_binding_spans;

  // ---- stacks cut back after each top-level statement ----
  std::vector<LocalFrame> local_frames;
  // Per body being checked: the number of scopes open when it began (its first scope's index).
  std::vector<std::size_t> function_scope_marks;
  // Binding ids of the named functions whose bodies are being checked.
  std::vector<uint64_t> function_ids;

  // ---- function context ----
  std::optional<std::string> current_function;
  bool tail_position = false;
  uint32_t next_generic_id = kFirstUserGenericId;
  uint32_t next_function_id = 1;
  std::vector<PathNarrowing> path_narrowings;
  // The type expected of the call being inferred; taken (and cleared) by call checking.
  std::optional<Type> call_expected_type;
  // (array name, element type) while a body builds its result with kiv_array_allocate.
  std::optional<std::pair<std::string, Type>> array_result_hint;

  // ---- modes, set before the check ----
  bool stdlib_mode = false;
  bool allow_intrinsics = false;

  // ---- name sets and tables ----
  std::unordered_map<uint64_t, std::string> intrinsics;  // binding id -> built-in name
  std::unordered_set<uint64_t> overload_binding_ids;
  // Pre-registered declarations that no `val` has adopted yet.
  std::unordered_set<uint64_t> predeclared_functions;
  std::unordered_map<std::string, std::vector<std::pair<std::string, uint32_t>>> generic_params;
  // The written body of a declared type name, or null. Only error messages ask,
  // so the table is filled from the program's statements on the first question.
  const parse::TypeExpr* written_type_decl(std::string_view name) const;
  // Takes program_type_decls into type_decl_exprs.
  void index_written_type_decls() const;
  // Valid while the checked program lives.
  mutable OrderedMap<const parse::TypeExpr*> type_decl_exprs;
  // Whether type_decl_exprs has yet to take in program_type_decls.
  mutable bool type_decls_unindexed = false;
  // The program's top-level declarations in order, each with where its entry
  // sits in the table: later passes neither walk every statement again nor
  // search the table for the entry.
  struct ProgramTypeDecl {
    const parse::Stmt::TypeDecl* decl;
    std::size_t position;
  };
  std::vector<ProgramTypeDecl> program_type_decls;
  // Gathered with the declarations: the program's other top-level statements
  // in order, and the exported declarations (positions in program_type_decls).
  // Later passes read these rather than every statement of a large program again.
  std::vector<const parse::Stmt*> program_other_stmts;
  std::vector<std::size_t> exported_type_decls;
  // One Alias node per type-parameter name, shared by every declaration that
  // uses the name, so resolved bodies do not each carry their own copies.
  std::unordered_map<std::string, Type> type_param_aliases;
  TypeVarBindings type_var_bindings;
  // Inference variables whose solutions are never recorded in type_var_bindings.
  std::unordered_set<uint32_t> type_var_exclusions;
  std::unordered_set<Span, SpanHash> reported_shadow_spans;
  std::unordered_set<uint64_t> consumed_streams;
  std::unordered_set<uint32_t> generic_ids;
  std::unordered_set<uint32_t> number_type_vars;
  std::unordered_set<std::string> module_names;
  std::unordered_map<uint64_t, std::string> top_level_vars;
  std::vector<ReplacementMock> mocks;

  // ---- imports ----
  std::unordered_map<std::string, ModuleName, kiv::TextHash, std::equal_to<>> import_origins;  // local name -> origin
  std::unordered_map<ModuleName, Type, ModuleNameHash> imported_values;
  std::unordered_map<ModuleName, std::vector<Signature>, ModuleNameHash> imported_overloads;
  std::unordered_map<ModuleName, TypeDeclEntry, ModuleNameHash> imported_types;
  std::unordered_set<std::string> known_modules;
  std::unordered_map<std::string, std::vector<std::string>> exporting_modules;
};

}  // namespace kiv::check
