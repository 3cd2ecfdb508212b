#pragma once

// Checking a parsed program: the entry point, statements, expressions, calls
// and functions, and what a checked module hands to its importers.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "checker.hpp"
#include "narrow.hpp"
#include "kiv/check/program.hpp"
#include "resolve.hpp"
#include "kiv/check/typed.hpp"
#include "kiv/common/diagnostic.hpp"
#include "kiv/parse/program.hpp"
#include "kiv/parse/syntax.hpp"

namespace kiv::check {

// A rule's answer: the typed node, or the one diagnostic that ended it.
template <class T>
using Checked = std::variant<T, Diagnostic>;

template <class T>
bool failed(const Checked<T>& r) {
  return std::holds_alternative<Diagnostic>(r);
}

// Fills `{}` holes in order and `{N}` holes by index; every other brace stays as written.
std::string fill_message(std::string_view pattern, const std::vector<std::string>& args);

void register_builtins(Checker& checker);

std::variant<CheckedProgram, std::vector<Diagnostic>> check_program(Checker& checker, const parse::Program& program);

// What the module gives its importers; `types` is its finished table of declared types.
ModuleSignatures collect_signatures(const CheckedProgram& program, TypeTable types);
// The same over a copy of the checker's table, which stays in use.
ModuleSignatures collect_signatures(const CheckedProgram& program, const Checker& checker);

// ---- passes ----
void register_imported_types(Checker& checker, const parse::List<parse::Stmt>& stmts);
void register_type_decls(Checker& checker, const parse::List<parse::Stmt>& stmts);
void register_overloads(Checker& checker, const parse::List<parse::Stmt>& stmts);
std::string overload_link_name(std::string_view name, const TypeList& params, uint64_t number);
Checked<Type> resolve_type_decl(Checker& checker, const parse::List<parse::Name>& params, const parse::TypeExpr& body);

// ---- substitution ----
Type finalize_type(const Type& t, const TypeVarBindings& bindings);
void finalize_stmt_types(TypedStmt& stmt, const TypeVarBindings& bindings);
void finalize_expr_types(TypedExpr& expr, const TypeVarBindings& bindings);

// ---- names ----
void bind_name(Checker& checker, std::string_view name, Span span);
std::optional<std::string> mismatch_detail(const Checker& checker, const Type& source, const Type& target);

// ---- statements and expressions ----
Checked<TypedStmt> check_stmt(Checker& checker, const parse::Stmt& stmt);
// Resolves a declaration's body into its table entry, found first at `position`.
std::optional<Diagnostic> declare_type(Checker& checker, const parse::Stmt::TypeDecl& decl,
                                       std::size_t position = static_cast<std::size_t>(-1));
Checked<TypedExpr> infer_expr(Checker& checker, const parse::Expr& expr);
Checked<TypedExpr> check_expr(Checker& checker, const parse::Expr& expr, const Type& expected);
Checked<TypedExpr> infer_identifier(Checker& checker, std::string_view name, Span span);
Checked<TypedExpr> check_assignment(Checker& checker, std::string_view name, const parse::Expr& value, Span span);
Checked<TypedExpr> infer_block(Checker& checker, const parse::Expr::Block& block);
Checked<TypedExpr> infer_array_literal(Checker& checker, const parse::Expr::Array& array);
Checked<TypedExpr> infer_binary(Checker& checker, const parse::Expr::Binary& bin);
Checked<TypedExpr> infer_unary(Checker& checker, const parse::Expr::Unary& un);
Checked<TypedExpr> check_call(Checker& checker, const parse::Expr::Call& call);
Checked<TypedExpr> check_method_call(Checker& checker, const parse::Expr::Member& member);

// A function literal; `name` is the declared name of a `val` function.
Checked<TypedExpr> check_function_decl(Checker& checker, const parse::Expr::Lambda& lambda,
                                       std::optional<std::string_view> name);
// A lambda against the parameter and result types its context expects.
Checked<TypedExpr> check_lambda(Checker& checker, const parse::Expr::Lambda& lambda, const TypeList& params,
                                const Type& ret);

// The Type of a written annotation, or the resolver's diagnostic.
Checked<Type> resolve_annotation(Checker& checker, const parse::TypeExpr& ty);

// ---- rules one area provides to another ----
// Patterns: checks one pattern against the type of the value it is matched with,
// defining its names in the innermost scope.
Checked<TypedPattern> check_pattern(Checker& checker, const parse::Pattern& pattern, const Type& scrutinee);
// The fixed pattern that the type name `Error` stands for.
TypedPattern error_record_pattern(Span span);
// Appends each declared type that `ty` reaches, once; `seen` and `out` may span several calls.
void collect_named_types(const Checker& checker, const Type& ty, std::set<std::string>& seen,
                         std::vector<std::pair<std::string, Type>>& out);

// Conditions: the facts a condition gives its branches.
std::optional<Narrowing> narrow_condition(Checker& checker, const parse::Expr& cond);
std::vector<Narrowing> condition_narrowings(Checker& checker, const parse::Expr& cond);
void apply_narrowings(Checker& checker, const std::vector<Narrowing>& facts, NarrowSide side);
// A branch body (if branch, match arm) against the type its context expects.
Checked<TypedExpr> check_branch(Checker& checker, const parse::Expr& body, const Type& expected);

// Indexing: an `Alias` followed to the type it stands for, and the declared type of an index path.
std::optional<Type> resolve_alias_chain(const Checker& checker, const Type& ty);
std::optional<Type> declared_path_type(const Checker& checker, const NarrowPath& path);

// ---- calls: support of call checking ----
// Absent when the call is no decoding call `T.fromJson(v)` and ordinary checking goes on.
std::optional<Checked<TypedExpr>> check_from_json(Checker& checker, const parse::Expr& receiver,
                                                  const parse::Expr& value, Span span);
// Declared type names replaced by what they name, through the outer structure of a type only.
Type expand_aliases(const Checker& checker, const Type& ty);
// Binding a generic parameter's variables from the first argument, and refining them from a later one.
void infer_call_type_args(Checker& checker, const Type& param, const Type& arg, TypeVarBindings& bindings);
void merge_call_type_args(Checker& checker, const Type& param, const Type& arg, TypeVarBindings& bindings);
// The literal values a type admits: one literal type, or a union of them only.
std::optional<std::vector<std::string>> string_literal_keys(const Checker& checker, const Type& ty);
std::optional<std::vector<int64_t>> int_literal_keys(const Checker& checker, const Type& ty);
// Literals against such a type; absent when another rule types them.
std::optional<Checked<TypedExpr>> check_literal_keys(const Checker& checker, const parse::Expr& expr,
                                                     const Type& expected);
// Types that change how an expression is typed when expected of it.
bool is_context_type(const Type& ty);
// A block whose result is checked against the expected type; absent when the block is inferred.
std::optional<Checked<TypedExpr>> check_block_against(Checker& checker, const parse::Expr::Block& block,
                                                      const Type& expected);
// The text a declared type name shows in index messages; absent for a generic declaration.
std::optional<std::string> declared_type_text(std::string_view name, const Checker& checker, const TypeDeclEntry& decl);

// ---- statements: destructuring, imports, foreign blocks, replacement mocks ----
// A `val` name, adopting the definition that pre-registration made for it.
uint64_t bind_val_name(Checker& checker, std::string_view name, Span span, const Type& ty);
// A plain-name or wildcard `val` target.
uint64_t check_destructure(Checker& checker, const parse::Pattern& pattern, const Type& ty);
TypedStmt check_record_destructure(Checker& checker, const parse::Pattern::Record& pattern, TypedExpr value,
                                   const Type& ty, Span span);
TypedStmt check_array_destructure(Checker& checker, const parse::Pattern::Array& pattern, TypedExpr value,
                                  const Type& ty, Span span);
TypedStmt check_import(Checker& checker, const parse::Stmt::Import& stmt);
Checked<TypedStmt> check_foreign(Checker& checker, const parse::Stmt::ForeignImport& stmt);
Checked<TypedStmt> check_replace(Checker& checker, const parse::Stmt::Replace& stmt);

// ---- flow: if, `??`, match, `is`/`has` ----
Checked<TypedExpr> infer_if(Checker& checker, const parse::Expr::If& expr);
// An if whose context expects `expected`; nullopt when the general path applies.
std::optional<Checked<TypedExpr>> check_if(Checker& checker, const parse::Expr::If& expr, const Type& expected);
// The type of an if or branch pair whose branches have types `then_ty` and `else_ty`.
Type join_branch_types(const Checker& checker, const Type& then_ty, const Type& else_ty);
Checked<TypedExpr> infer_coalesce(Checker& checker, const parse::Expr::Coalesce& expr);
Checked<TypedExpr> infer_match(Checker& checker, const parse::Expr::Match& expr);
Checked<TypedExpr> check_match(Checker& checker, const parse::Expr::Match& expr, const Type& expected);
// What is left of the subject's type once `arm` has taken its type out of
// `current` (none: the subject's own type is left).
std::optional<Type> subject_after_arm(const Checker& checker, const Type& subject, std::optional<Type> current,
                                      const parse::MatchArm& arm);
void narrow_subject(Env& env, std::optional<std::string_view> name, const std::optional<Type>& narrowed);
Checked<TypedExpr> infer_is(Checker& checker, const parse::Expr::Is& expr);
Checked<TypedExpr> infer_has(Checker& checker, const parse::Expr::Has& expr);
// A type name as a pattern or a test writes it.
Resolved<std::string> resolve_pattern_type_name(const Checker& checker, std::string_view name);

// ---- index expressions, index assignment and object literals ----
Checked<TypedExpr> infer_index(Checker& checker, const parse::Expr::Index& index);
// The read of `object[index]` once the object's user type name is resolved to `target`.
Checked<TypedExpr> infer_index_resolved(Checker& checker, TypedExpr object, TypedExpr index, const Type& target,
                                        Span span);
// A record read with a key that is not a literal.
Type index_record_by_key_type(Checker& checker, const Type& record, const Type& key);
Checked<TypedExpr> infer_index_assign(Checker& checker, const parse::Expr::IndexAssign& assign);
Checked<TypedExpr> infer_object_literal(Checker& checker, const parse::Expr::Object& object);
// Nothing when the expected type does not steer the literal: the general path then types it.
std::optional<Checked<TypedExpr>> check_object_literal(Checker& checker, const parse::Expr::Object& object,
                                                       const Type& expected);
Checked<TypedExpr> check_object_against_record(Checker& checker, const parse::List<parse::ObjectField>& entries,
                                               const RecordFields& fields, bool sealed, Span span);

// The deepest nesting the checker follows before it reports instead.
inline constexpr unsigned kMaxCheckDepth = 200;

}  // namespace kiv::check
