/*
 * Checks a foreign import by resolving each binding's annotation, testing whether the type can
 * cross into a native library, and recording the name in the environment, the checker and the
 * typed statement.
 */
#include "check.hpp"

namespace kiv::check {

namespace {

const char* kRuntimeLibrary = "kiv-runtime";

bool is_ffi_argument(const Type& t) { return t.is_numeric() || t.is(TypeKind::Boolean) || t.is(TypeKind::String); }
bool is_ffi_result(const Type& t) { return t.is_numeric() || t.is(TypeKind::Boolean) || t.is(TypeKind::Null); }

// Only values with a fixed machine form cross into a native library.
bool is_ffi_legal(const Type& t) {
  // The parameter and result sets differ: (String) -> Int32 passes, while (Int32) -> String does
  // not.
  if (!t.is(TypeKind::Function) || !is_ffi_result(t.ret())) return false;
  for (const Type& p : t.items())
    if (!is_ffi_argument(p)) return false;
  return true;
}

Diagnostic illegal_ffi_type(std::string_view name, const Type& ty, Span span) {
  return Diagnostic::error(
      fill_message("Foreign binding '{}' has illegal FFI type '{}'; only numeric primitives, Boolean, Null (return "
                   "only), and String (argument only) are allowed",
                   {std::string(name), ty.str()}),
      span);
}

}  // namespace

Checked<TypedStmt> check_foreign(Checker& c, const parse::Stmt::ForeignImport& s) {
  bool runtime = s.library == kRuntimeLibrary;
  TypedStmt::ForeignImport out{std::string(s.library), {}, s.span};
  for (const parse::ForeignBinding& b : s.bindings) {
    auto r = resolve_annotation(c, *b.ty);
    if (failed(r)) return std::get<Diagnostic>(std::move(r));
    Type ty = std::get<Type>(r);
    // Bindings of the runtime library are exempt from the type restriction.
    bool legal = runtime || is_ffi_legal(ty);
    // An illegal type does not stop the loop. The name is still defined, so later uses resolve,
    // and the record carries legal = false. An annotation that fails to resolve does stop it, as
    // there is no type to define.
    if (!legal) c.diagnostics.push_back(illegal_ffi_type(b.name, ty, b.span));
    uint64_t id = c.env.define(b.name, ty, false, std::nullopt);
    TypedForeignBinding record{std::string(b.name), ty, id, legal};
    c.foreign_bindings.push_back(record);
    out.bindings.push_back(std::move(record));
  }
  return TypedStmt(std::move(out));
}

}  // namespace kiv::check
