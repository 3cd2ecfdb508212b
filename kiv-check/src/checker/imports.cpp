/*
 * Types an import statement by binding each listed name in the environment and collecting the
 * binding ids in a typed import. For each name an overload set is tried first, then a single value
 * or type, and what is left is a missing export. That error is pushed onto the checker's
 * diagnostics instead of being returned, so one bad name does not stop the rest of the list.
 * import_origins maps each local name back to its module and exported name.
 */
#include <algorithm>

#include "check.hpp"
#include "suggest.hpp"

namespace kiv::check {

namespace {

// The other modules that export a name so spelled, in byte order, once each.
std::vector<std::string> other_exporters(const Checker& c, const ModuleName& key) {
  std::vector<std::string> out;
  if (auto it = c.exporting_modules.find(key.name); it != c.exporting_modules.end())
    for (const std::string& m : it->second)
      if (m != key.module) out.push_back(m);
  for (const auto& [k, ty] : c.imported_values)
    if (k.name == key.name && k.module != key.module) out.push_back(k.module);
  // Both sources above can name the same module, and unique drops only neighbouring duplicates, so
  // the sort must come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The module's own exports, sorted so that a tie between two suggestions is decided the same way every time.
std::vector<std::string> module_exports(const Checker& c, const std::string& module) {
  // A name exported both as a value and as a type is collected twice here and reduced to one
  // below.
  std::vector<std::string> out;
  for (const auto& [k, ty] : c.imported_values)
    if (k.module == module) out.push_back(k.name);
  for (const auto& [k, entry] : c.imported_types)
    if (k.module == module) out.push_back(k.name);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Diagnostic missing_export(const Checker& c, const ModuleName& key, Span span) {
  std::vector<std::string> lines;
  for (const std::string& m : other_exporters(c, key))
    lines.push_back(fill_message("`{}` is exported by \"{}\"", {key.name, m}));
  // A module that exports the exact name is a better hint than a similar spelling, so the spelling
  // is tried only when no such module was found.
  if (lines.empty())
    if (auto s = suggest_name(key.name, module_exports(c, key.module), 3))
      lines.push_back(fill_message("did you mean `{}`?", {*s}));
  Diagnostic d = Diagnostic::error(fill_message("module \"{}\" has no export `{}`", {key.module, key.name}), span);
  if (lines.empty()) return d;
  std::string hint;
  for (std::size_t i = 0; i < lines.size(); ++i) hint += (i ? "\n" : "") + lines[i];
  return std::move(d).with_hint(std::move(hint));
}

// Each signature gets a binding of its own under the shared local name. Importing `f` as `g` with
// two signatures adds two entries to out.names, both carrying the exported name `f` but each with
// its own link name and id.
void import_overload_set(Checker& c, const std::string& local, const ModuleName& key, const std::vector<Signature>& set,
                         TypedStmt::Import& out) {
  c.import_origins[local] = key;
  for (const Signature& sig : set) {
    uint64_t id = c.env.define_overload(local, sig.ty, std::nullopt).id;
    out.names.push_back(TypedImportName{key.name, sig.link_name, sig.ty, id});
  }
}

// A second function of one local name joins the first as an overload rather than hiding it.
uint64_t bind_imported_value(Checker& c, const std::string& local, const Type& ty) {
  const Binding* existing = c.env.lookup(local);
  // Both sides must be functions to form an overload; otherwise the name gets a plain new binding.
  if (ty.is(TypeKind::Function) && existing && existing->ty.is(TypeKind::Function))
    return c.env.define_overload(local, ty, std::nullopt).id;
  return c.env.define(local, ty, false, std::nullopt);
}

// A module absent from known_modules offers nothing to test against, so its names are accepted. An
// export that is only a type passes as well.
bool is_known_export(const Checker& c, const ModuleName& key) {
  return c.imported_values.count(key) || !c.known_modules.count(key.module) || c.imported_types.count(key);
}

void import_one(Checker& c, const parse::ImportBinding& item, const std::string& module, Span span,
                TypedStmt::Import& out) {
  std::string local(item.alias ? *item.alias : item.name);
  ModuleName key{module, std::string(item.name)};
  // An empty overload set falls through and is treated like a name without overloads.
  if (auto it = c.imported_overloads.find(key); it != c.imported_overloads.end() && !it->second.empty()) {
    import_overload_set(c, local, key, it->second, out);
    return;
  }
  Type ty;
  uint64_t id = 0;
  if (is_known_export(c, key)) {
    auto value = c.imported_values.find(key);
    // A type-only export, or a name from an unknown module, has no value type, so a fresh type
    // variable stands in for it.
    ty = value != c.imported_values.end() ? value->second : c.env.fresh_type_var();
    id = bind_imported_value(c, local, ty);
  } else {
    // Reported, yet bound: later uses of the name should not each report it again as undefined.
    c.diagnostics.push_back(missing_export(c, key, span));
    ty = c.env.fresh_type_var();
    id = c.env.define(local, ty, false, std::nullopt);
  }
  c.import_origins[local] = key;
  out.names.push_back(TypedImportName{key.name, std::nullopt, ty, id});
}

}  // namespace

TypedStmt check_import(Checker& c, const parse::Stmt::Import& s) {
  TypedStmt::Import out{std::string(s.path), {}, s.span};
  // out.path is passed by reference while out.names grows; the path itself must stay unchanged
  // during the loop.
  for (const parse::ImportBinding& item : s.bindings) import_one(c, item, out.path, s.span, out);
  return TypedStmt(std::move(out));
}

}  // namespace kiv::check
