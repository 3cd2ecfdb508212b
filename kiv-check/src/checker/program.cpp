#include "check.hpp"
#include "resolve.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kiv::check {

namespace {

// Names imported as themselves: inside a type from the same module such a name
// means the same declaration in the importer.
std::unordered_set<ModuleName, ModuleNameHash> imported_as_themselves(const parse::List<parse::Stmt>& stmts) {
  std::unordered_set<ModuleName, ModuleNameHash> out;
  for (const parse::Stmt& stmt : stmts)
    if (const auto* imp = stmt.as<parse::Stmt::Import>())
      for (const parse::ImportBinding& b : imp->bindings)
        if (!b.alias || *b.alias == b.name) out.insert(ModuleName{std::string(imp->path), std::string(b.name)});
  return out;
}

// An imported declaration's body may still name other declarations of its
// module (those it was declared before). Those names mean what they mean
// there, whatever the importer imports or declares of its own: each one the
// importer does not import as itself is expanded from that module's table.
Type imported_body(const Checker& c, const std::string& path, const std::string& name, const TypeDeclEntry& entry,
                   const std::unordered_set<ModuleName, ModuleNameHash>& as_themselves) {
  if (!entry.type_params.empty()) return entry.ty;
  DeclarationOf declaration_of = [&](std::string_view other) -> const TypeDeclEntry* {
    ModuleName key{path, std::string(other)};
    if (other == name || as_themselves.count(key)) return nullptr;
    auto it = c.imported_types.find(key);
    return it == c.imported_types.end() ? nullptr : &it->second;
  };
  if (!names_declaration(entry.ty, declaration_of)) return entry.ty;
  Visiting visiting{name};
  return expand_declarations(entry.ty, declaration_of, visiting);
}

}  // namespace

void register_imported_types(Checker& c, const parse::List<parse::Stmt>& stmts) {
  const auto as_themselves = imported_as_themselves(stmts);
  for (const parse::Stmt& stmt : stmts) {
    const auto* imp = stmt.as<parse::Stmt::Import>();
    if (!imp) continue;
    std::string path(imp->path);
    for (const parse::ImportBinding& b : imp->bindings) {
      std::string local(b.alias ? *b.alias : b.name);
      std::string name(b.name);
      auto it = c.imported_types.find(ModuleName{path, name});
      if (it != c.imported_types.end())
        c.env.define_type_decl(local, it->second.type_params, imported_body(c, path, name, it->second, as_themselves));
      else c.env.define_type_decl(local, {}, c.env.fresh_type_var());
    }
  }
}

namespace {
constexpr std::size_t kTypeParamRoom = 64;
// How many declarations ahead a pass over them asks for their data: a large
// program's declarations are far larger than the cache, and each is read once.
constexpr std::size_t kPrefetchAhead = 4;
constexpr std::size_t kCacheLine = 64;
constexpr std::size_t kMaxPrefetchBytes = 4096;
// Distinct parameter lists remembered for sharing; a program writes few.
constexpr std::size_t kSharedParamLists = 16;

bool same_names(const TypeParamNames& kept, const parse::List<parse::Name>& written) {
  return std::equal(kept.begin(), kept.end(), written.begin(), written.end());
}

// The written names as a list, the same one an earlier declaration that wrote
// them holds.
TypeParamNames shared_param_names(std::vector<TypeParamNames>& seen, const parse::List<parse::Name>& written) {
  if (written.empty()) return {};
  for (const TypeParamNames& s : seen)
    if (same_names(s, written)) return s;
  TypeParamNames made(std::vector<std::string>(written.begin(), written.end()));
  if (seen.size() < kSharedParamLists) seen.push_back(made);
  return made;
}

// Two steps ahead of the pass: a declaration's node first, then, once that
// has come, its parameter names and its slot in the table of declared types.
void prefetch_for_registering(const Env& env, const parse::List<parse::Stmt>& stmts, uint32_t i) {
  if (i + 2 * kPrefetchAhead < stmts.size())
    if (const auto* far = stmts[i + 2 * kPrefetchAhead].as<parse::Stmt::TypeDecl>()) __builtin_prefetch(far);
  if (i + kPrefetchAhead < stmts.size())
    if (const auto* near = stmts[i + kPrefetchAhead].as<parse::Stmt::TypeDecl>()) {
      __builtin_prefetch(near->type_params.items);
      env.declared_types.prefetch(near->name);
    }
}
}  // namespace

void register_type_decls(Checker& c, const parse::List<parse::Stmt>& stmts) {
  // Declarations registered earlier keep their written bodies.
  c.index_written_type_decls();
  auto& decls = c.program_type_decls;
  decls.clear();
  c.program_other_stmts.clear();
  c.exported_type_decls.clear();
  const auto count = static_cast<std::size_t>(
      std::count_if(stmts.begin(), stmts.end(), [](const parse::Stmt& s) { return s.is<parse::Stmt::TypeDecl>(); }));
  decls.reserve(count);
  // Room beyond the declarations for the type parameters a function body
  // defines while it is checked, so the first of them does not move the whole table.
  c.env.declared_types.reserve(c.env.declared_types.size() + count + kTypeParamRoom);
  std::vector<TypeParamNames> seen;
  for (uint32_t i = 0; i < stmts.size(); ++i) {
    prefetch_for_registering(c.env, stmts, i);
    const parse::Stmt& stmt = stmts[i];
    const auto* decl = stmt.as<parse::Stmt::TypeDecl>();
    if (!decl) {
      c.program_other_stmts.push_back(&stmt);
      continue;
    }
    if (decl->exported) c.exported_type_decls.push_back(decls.size());
    std::size_t position = c.env.define_type_decl(decl->name, shared_param_names(seen, decl->type_params),
                                                  Type::alias(std::string(decl->name)));
    decls.push_back({decl, position});
  }
  c.type_decls_unindexed = true;
}

namespace {

// Type parameters defined while one signature or declaration resolves; the
// names mean what they meant before once it is done. A copy of the table per
// generic declaration made checking quadratic.
class TypeParamScope {
 public:
  explicit TypeParamScope(Env& env) : env_(env) {}
  TypeParamScope(const TypeParamScope&) = delete;
  TypeParamScope& operator=(const TypeParamScope&) = delete;

  // `name` outlives the scope: it is a name of the checked program.
  void define(std::string_view name, Type ty) {
    env_.push_type_param(name, std::move(ty));
    ++count_;
  }

  ~TypeParamScope() { env_.pop_type_params(count_); }

 private:
  Env& env_;
  std::size_t count_ = 0;
};

Type type_param_alias(Checker& c, std::string_view name) {
  auto [it, fresh] = c.type_param_aliases.try_emplace(std::string(name));
  if (fresh) it->second = Type::alias(std::string(name));
  return it->second;
}

}  // namespace

Checked<Type> resolve_type_decl(Checker& c, const parse::List<parse::Name>& params, const parse::TypeExpr& body) {
  auto convert = [](Resolved<ResolveError> r) -> Checked<Type> {
    if (auto* t = std::get_if<Type>(&r)) return *t;
    const ResolveError& e = std::get<ResolveError>(r);
    Diagnostic d = Diagnostic::error(e.message, e.span);
    if (e.hint) d = std::move(d).with_hint(*e.hint);
    return d;
  };
  TypeParamScope scope(c.env);
  for (parse::Name p : params) scope.define(p, type_param_alias(c, p));
  return convert(resolve_type_spanned(body, c.env));
}

namespace {

std::optional<Type> resolved_or_none(const parse::TypeExpr* ty, const Env& env) {
  if (!ty) return std::nullopt;
  auto r = resolve_type(*ty, env);
  if (auto* t = std::get_if<Type>(&r)) return *t;
  return std::nullopt;
}

bool is_number_name(const parse::TypeExpr* ty) {
  const auto* named = ty ? ty->as<parse::TypeExpr::Named>() : nullptr;
  return named && named->name == "Number";
}

void register_one_overload(Checker& c, std::string_view name, Span name_span, const parse::Expr::Lambda& lambda) {
  std::vector<std::pair<std::string, uint32_t>> generics;
  std::optional<TypeParamScope> scope(std::in_place, c.env);
  for (parse::Name p : lambda.type_params) {
    uint32_t id = c.next_generic_id++;
    scope->define(p, Type::type_var(id));
    generics.emplace_back(std::string(p), id);
  }
  if (!generics.empty()) c.generic_params[std::string(name)] = generics;
  Type placeholder = Type::type_var(static_cast<uint32_t>(c.env.next_binding_id));
  TypeList params;
  uint32_t required = 0;
  for (const parse::Param& p : lambda.params) {
    params.push_back(resolved_or_none(p.ty, c.env).value_or(placeholder));
    required += p.default_value == nullptr;
  }
  Type ret = is_number_name(lambda.return_type) ? placeholder
                                                : resolved_or_none(lambda.return_type, c.env).value_or(placeholder);
  scope.reset();
  Type sig = Type::function(std::move(params), ret, std::nullopt, required);
  DefineOverloadResult r = c.env.define_overload(name, sig, name_span);
  if (r.duplicate)
    c.diagnostics.push_back(
        Diagnostic::error(
            fill_message("duplicate definition: an overload of `{}` with these parameter types already exists",
                         {std::string(name)}),
            name_span)
            .with_hint("function overloads must differ in their parameter types — the return type alone cannot "
                       "distinguish them"));
  c.overload_binding_ids.insert(r.id);
  c.predeclared_functions.insert(r.id);
}

}  // namespace

void register_overloads(Checker& c, const parse::List<parse::Stmt>& stmts) {
  for (const parse::Stmt& stmt : stmts) {
    const auto* val = stmt.as<parse::Stmt::Val>();
    if (!val) continue;
    const auto* target = val->pattern->as<parse::Pattern::Binding>();
    const auto* lambda = val->value->as<parse::Expr::Lambda>();
    if (target && lambda) register_one_overload(c, target->name, target->span, *lambda);
  }
}

namespace {

bool is_letter_or_digit(char32_t ch) {
  if (ch < 0x80) return std::isalnum(static_cast<int>(ch)) != 0;
  return true;  // Non-ASCII letters are kept; types print no other non-ASCII text.
}

// Replaces each code point that is no letter or digit by "_".
std::string link_safe(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
    if (b < 0x80) out += is_letter_or_digit(b) ? static_cast<char>(b) : '_';
    else out += text.substr(i, len);
    i += len;
  }
  return out;
}

}  // namespace

std::string overload_link_name(std::string_view name, const TypeList& params, uint64_t number) {
  std::string part;
  for (std::size_t i = 0; i < params.size(); ++i) part += (i ? "_" : "") + link_safe(params[i].str());
  if (params.empty()) part = "void";
  return fill_message("{}${}_{}", {std::string(name), part, std::to_string(number)});
}

namespace {

void collect_exported_types(Checker& c, CheckedProgram& out) {
  for (std::size_t i : c.exported_type_decls) {
    const parse::Stmt::TypeDecl* decl = c.program_type_decls[i].decl;
    std::vector<std::string> params(decl->type_params.begin(), decl->type_params.end());
    std::optional<Type> resolved;
    if (params.empty()) {
      const TypeDeclEntry* entry = c.env.lookup_type_decl(decl->name);
      if (!entry) continue;
      Visiting visiting{decl->name};
      auto r = resolve_aliases(entry->ty, c.env, visiting);
      if (auto* t = std::get_if<Type>(&r)) resolved = *t;
    } else {
      auto r = resolve_type_decl(c, decl->type_params, *decl->ty);
      if (auto* t = std::get_if<Type>(&r)) resolved = *t;
    }
    if (resolved) out.exported_types[std::string(decl->name)] = TypeDeclEntry{std::move(params), *resolved};
  }
}

// A declaration's nodes are made just before it, in one arena: they lie
// between the declaration before it and its own end.
// Addresses, not pointers: the two may lie in different blocks of the arena.
void prefetch_decl_tree(const parse::Stmt::TypeDecl* before, const parse::Stmt::TypeDecl* decl) {
  uintptr_t from = reinterpret_cast<uintptr_t>(before + 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(decl + 1);
  if (from >= to || to - from > kMaxPrefetchBytes) from = reinterpret_cast<uintptr_t>(decl);
  for (uintptr_t p = from; p < to; p += kCacheLine) __builtin_prefetch(reinterpret_cast<const void*>(p));
}

// Declarations first, then the other statements in order. A declaration adds
// no typed statement: it has no value, and a program of many declarations
// would otherwise carry a placeholder for each.
void run_statements(Checker& c, std::vector<TypedStmt>& out) {
  std::size_t scopes = c.env.scope_count();
  std::size_t marks = c.function_scope_marks.size();
  std::size_t frames = c.local_frames.size();
  auto restore = [&] {
    c.env.truncate_scopes(scopes);
    if (c.function_scope_marks.size() > marks) c.function_scope_marks.resize(marks);
    if (c.local_frames.size() > frames) c.local_frames.resize(frames);
  };
  const auto& decls = c.program_type_decls;
  for (std::size_t i = 0; i < decls.size(); ++i) {
    if (i + kPrefetchAhead < decls.size())
      prefetch_decl_tree(decls[i + kPrefetchAhead - 1].decl, decls[i + kPrefetchAhead].decl);
    if (auto error = declare_type(c, *decls[i].decl, decls[i].position)) c.diagnostics.push_back(std::move(*error));
    restore();
  }
  out.reserve(out.size() + c.program_other_stmts.size());
  for (const parse::Stmt* s : c.program_other_stmts) {
    auto typed = check_stmt(c, *s);
    if (failed(typed)) c.diagnostics.push_back(std::get<Diagnostic>(std::move(typed)));
    else out.push_back(std::get<TypedStmt>(std::move(typed)));
    restore();
  }
}

void flush_pending(Checker& c, std::vector<std::pair<Span, Type>>& pending, const TypeVarBindings& bindings) {
  for (auto& [span, ty] : pending) c.typed_spans.push_back(TypedSpan{finalize_type(ty, bindings).str(), span, span});
  pending.clear();
}

}  // namespace

std::variant<CheckedProgram, std::vector<Diagnostic>> check_program(Checker& c, const parse::Program& program) {
  register_builtins(c);
  // Most top-level statements bind one name in the outermost scope: room for them
  // up front spares a large program's table its regrowth and rehashing.
  Scope& outermost = c.env.scopes.front();
  outermost.reserve(outermost.size() + program.stmts.size());
  register_imported_types(c, program.stmts);
  register_type_decls(c, program.stmts);
  register_overloads(c, program.stmts);
  CheckedProgram out;
  run_statements(c, out.stmts);
  for (const Diagnostic& d : c.diagnostics)
    if (d.is_error()) return c.diagnostics;
  collect_exported_types(c, out);
  for (const auto& [id, name] : c.intrinsics) out.intrinsics.insert(name);
  out.foreign_bindings = c.foreign_bindings;
  out.span = program.span;
  out.mocks = c.mocks;
  TypeVarBindings bindings = c.type_var_bindings;
  if (!bindings.empty())
    for (TypedStmt& s : out.stmts) finalize_stmt_types(s, bindings);
  flush_pending(c, c.pending_param_spans, bindings);
  flush_pending(c, c.pending_binding_spans, bindings);
  out.type_var_bindings = std::move(bindings);
  return out;
}

ModuleSignatures collect_signatures(const CheckedProgram& program, TypeTable types) {
  ModuleSignatures sig;
  // Functions in order of their first definition, found by name through an
  // index: a linear search made a module of many functions quadratic.
  std::vector<std::pair<std::string, std::vector<Signature>>> functions;
  std::unordered_map<std::string_view, std::size_t> function_index;
  for (const TypedStmt& s : program.stmts) {
    if (const auto* var = s.as<TypedStmt::Var>()) {
      sig.values[var->name] = var->ty;
      continue;
    }
    const auto* val = s.as<TypedStmt::Val>();
    if (!val || !val->name) continue;
    sig.values[*val->name] = val->ty;
    const auto* lambda = val->value.as<TypedExpr::Lambda>();
    if (!lambda) continue;
    auto [at, fresh] = function_index.try_emplace(*val->name, functions.size());
    if (fresh) functions.emplace_back(*val->name, std::vector<Signature>{});
    functions[at->second].second.push_back(Signature{lambda->name.value_or(*val->name), val->ty});
  }
  for (auto& [name, list] : functions) {
    if (list.size() < 2) continue;
    sig.values[name] = list.front().ty;
    sig.overloads[name] = std::move(list);
  }
  sig.types = std::move(types);
  return sig;
}

ModuleSignatures collect_signatures(const CheckedProgram& program, const Checker& checker) {
  return collect_signatures(program, TypeTable(checker.env.declared_types));
}

}  // namespace kiv::check
