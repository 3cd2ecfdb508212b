/*
 * Checks a `replace` statement, which swaps an imported binding for a mock body. check_replace
 * makes sure that the name is imported and is not an intrinsic, types the body, against the
 * import's declared type when that is known, and appends the result to the Checker's mocks. The
 * mock is added last, so a statement that fails any check leaves none behind.
 */
#include "assign.hpp"
#include "check.hpp"

namespace kiv::check {

namespace {

// The link symbol of a module's export: separators of the path become underscores.
std::string mock_symbol(const ModuleName& origin) {
  // Works on a copy, so the caller's module path keeps its separators. Module `net/http-client`
  // with export `get` gives `net_http_client_get`.
  std::string module = origin.module;
  for (char& ch : module)
    if (ch == '-' || ch == '/') ch = '_';
  return fill_message("{}_{}", {module, origin.name});
}

bool is_intrinsic_binding(const Checker& c, std::string_view name) {
  const Binding* b = c.env.lookup(name);
  // The match is on the binding's id, not its name, so a different binding that shares an
  // intrinsic's name is not taken for one.
  return b && c.intrinsics.count(b->id);
}

Checked<std::pair<TypedExpr, Type>> type_mock_body(Checker& c, const parse::Stmt::Replace& s,
                                                   const std::optional<Type>& declared) {
  if (!declared) {
    auto typed = infer_expr(c, *s.value);
    if (failed(typed)) return std::get<Diagnostic>(std::move(typed));
    Type ty = std::get<TypedExpr>(typed).ty();
    return std::pair{std::get<TypedExpr>(std::move(typed)), ty};
  }
  auto typed = check_expr(c, *s.value, *declared);
  if (failed(typed)) return std::get<Diagnostic>(std::move(typed));
  Type body_ty = std::get<TypedExpr>(typed).ty();
  unsigned depth = 0;
  if (!is_assignable(body_ty, *declared, &c.env, c.stdlib_mode, depth))
    return Diagnostic::error(
        fill_message("`replace {}` body has type `{}`, which does not match the import's declared type `{}` (ADR-046).",
                     {std::string(s.name), body_ty.str(), declared->str()}),
        s.span);
  // The declared type is returned in place of the body's own, so the mock carries the import's
  // signature even where the body's type is merely assignable to it.
  return std::pair{std::get<TypedExpr>(std::move(typed)), *declared};
}

}  // namespace

Checked<TypedStmt> check_replace(Checker& c, const parse::Stmt::Replace& s) {
  std::vector<std::string> args{std::string(s.name)};
  auto origin = c.import_origins.find(args[0]);
  if (origin == c.import_origins.end())
    return Diagnostic::error(fill_message("`replace {}` must target an imported binding; `{0}` is not imported in this "
                                          "file. Add `import { {0} } from \"...\"` first (ADR-046).",
                                          args),
                             s.span);
  if (is_intrinsic_binding(c, s.name))
    return Diagnostic::error(
        fill_message("`replace {}` targets a compiler intrinsic, which cannot be mocked (it is not "
                     "a linkable symbol). Mock the stdlib wrapper that calls it instead (ADR-046).",
                     args),
        s.span);
  ModuleName key = origin->second;
  std::optional<Type> declared;
  // An import with no recorded type leaves `declared` empty, and the body's inferred type is then
  // accepted as it is.
  if (auto it = c.imported_values.find(key); it != c.imported_values.end()) declared = it->second;
  auto body = type_mock_body(c, s, declared);
  if (failed(body)) return std::get<Diagnostic>(std::move(body));
  auto& [value, ty] = std::get<std::pair<TypedExpr, Type>>(body);
  bool is_function = ty.is(TypeKind::Function);
  c.mocks.push_back(ReplacementMock{mock_symbol(key), key.name, key.module, std::move(value), ty, s.span, is_function});
  // The statement itself becomes a plain null expression, since the replacement is carried by the
  // entry in `c.mocks`.
  return TypedStmt(TypedStmt::Expr{TypedExpr(TypedExpr::NullLit{s.span})});
}

}  // namespace kiv::check
