/*
 * Types reads of a name and assignments to one. Both look the binding up together with its scope
 * depth, refuse what the language forbids, tell the enclosing function frames about a captured
 * variable and note the name's type in typed_spans. A read also refuses a stream already listed in
 * consumed_streams. An assignment checks its value against the declared type and then drops the
 * narrowing facts that the new value could break.
 */
#include "check.hpp"
#include "suggest.hpp"
#include "unions.hpp"

namespace kiv::check {

namespace {

// substr clamps its length to what is left, so a name shorter than the prefix compares unequal.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Names the checker binds for itself are never offered to the user.
bool is_hidden_name(std::string_view n) {
  return n == "_" || n == "$coalesce" || starts_with(n, "__destr_") || starts_with(n, "__param_") ||
         starts_with(n, "__idx");
}

std::vector<std::string> visible_names(const Env& env) {
  std::vector<std::string> out;
  for (std::string& n : env.all_names())
    if (!is_hidden_name(n)) out.push_back(std::move(n));
  return out;
}

// Looks through nested unions, so a value that is only possibly a stream, such as `Stream | Null`,
// also falls under the use-at-most-once rule.
bool counts_as_stream(const Type& t) {
  if (t.is(TypeKind::Stream)) return true;
  if (!t.is(TypeKind::Union)) return false;
  for (const Type& m : t.items())
    if (counts_as_stream(m)) return true;
  return false;
}

// Walks the function scopes from the innermost outwards and adds the binding to each frame whose
// function it was declared outside of. With marks {2, 5} and depth 3, the inner function captures
// the name (3 < 5) and the walk stops at the outer one (3 >= 2).
void record_capture(Checker& c, const Binding& b, std::size_t depth, std::string_view name, const Type& ty,
                    bool is_mutable, bool skip_current_function) {
  if (depth == 0) return;
  // A function reading its own name is not a capture; an assignment passes false and skips this
  // exemption.
  if (skip_current_function && !c.function_ids.empty() && c.function_ids.back() == b.id) return;
  for (std::size_t i = c.function_scope_marks.size(); i-- > 0;) {
    if (depth >= c.function_scope_marks[i]) return;
    // The first record of a binding in a frame stays, with the type it had then.
    if (i < c.local_frames.size() && !c.local_frames[i].count(b.id))
      c.local_frames[i].emplace(b.id, Capture{std::string(name), ty, b.id, static_cast<uint8_t>(is_mutable)});
  }
}

const std::string kStreamConsumed =
    "Stream `{}` is used after it was consumed — a Stream is an affine resource (use-at-most-once); it is moved "
    "into the first stream operation it flows into (any std/iter combinator dispatched to a stream backend — "
    "map/filter/take/drop/flatMap/takeWhile/dropWhile/flatten/concat/reduce/find/some/every/while/for — or any "
    "std/stream op: lines/linesMax/chunks/writeStream/drain/collect/readText/close/promise). Re-open the source "
    "for a second pass.";

}  // namespace

Checked<TypedExpr> infer_identifier(Checker& c, std::string_view name, Span span) {
  // One lookup serves every rule below; the message arguments are built only for an error.
  auto found = c.env.lookup_with_depth(name);
  if (found && !found->second->members.empty())
    return Diagnostic::error(
               fill_message("`{}` is an overloaded function and cannot be used as a value", {std::string(name)}), span)
        .with_hint("call it directly so the overload can be resolved from the argument types");
  if (!found) {
    Diagnostic d = Diagnostic::error(fill_message("Undefined variable '{}'", {std::string(name)}), span);
    if (auto s = suggest_name(name, visible_names(c.env), 2))
      d = std::move(d).with_hint(fill_message("did you mean '{}'?", {*s}));
    return d;
  }
  auto [depth, binding] = *found;
  const Type& ty = binding->ty;
  if (!c.allow_intrinsics) {
    // The lookup goes by binding id and not by spelling, so a user's variable that shadows an
    // intrinsic's name is accepted.
    auto it = c.intrinsics.find(binding->id);
    if (it != c.intrinsics.end())
      return Diagnostic::error(
                 fill_message("`{}` is a compiler-internal intrinsic and cannot be used in user code", {it->second}),
                 span)
          .with_hint(
              "import the equivalent function from the standard library instead (e.g. `print` from \"std/io\", "
              "`arrayAllocate` from \"std/array\", or use index-assignment `obj[key] = value` instead of "
              "`kiv_object_set`)");
  }
  record_capture(c, *binding, depth, name, ty, binding->mutable_, true);
  // This only tests the set; reading the name does not add the stream to it.
  if (counts_as_stream(ty) && c.consumed_streams.count(binding->id))
    return Diagnostic::error(fill_message(kStreamConsumed, {std::string(name)}), span)
        .with_note(binding->decl_span.value_or(span), "first bound here");
  c.typed_spans.push_back(TypedSpan{ty.str(), span, binding->decl_span});
  return TypedExpr(TypedExpr::Ident{ty, binding->id, span});
}

Checked<TypedExpr> check_assignment(Checker& c, std::string_view name, const parse::Expr& value, Span span) {
  std::vector<std::string> args{std::string(name)};
  auto found = c.env.lookup_with_depth(name);
  if (!found) return Diagnostic::error(fill_message("Undefined variable '{}'", args), span);
  auto [depth, binding] = *found;
  if (!binding->mutable_) return Diagnostic::error(fill_message("Cannot assign to immutable binding '{}'", args), span);
  // While a narrowing is in force, `original` holds the declared type. A variable declared `Int |
  // Null` and narrowed to `Int` can therefore still be assigned `Null`.
  Type declared = binding->original.value_or(binding->ty);
  uint64_t id = binding->id;
  std::optional<Span> decl_span = binding->decl_span;
  bool narrowed = binding->original.has_value();
  record_capture(c, *binding, depth, name, declared, true, false);
  // The value is checked while the old facts still hold, so in `x = x + 1` the right side sees the
  // narrowed x. If the check fails, the facts stay as they were.
  auto typed = check_expr(c, value, declared);
  if (failed(typed)) return typed;
  c.typed_spans.push_back(TypedSpan{declared.str(), span, decl_span});
  if (narrowed) {
    // Every scope holding a narrowed shadow of the name must forget it, not only the innermost.
    for (Scope& scope : c.env.scopes)
      if (Binding* b = scope.find(name); b && b->id == id && b->original) {
        b->ty = declared;
        b->original.reset();
      }
  } else {
    c.env.clear_narrowing(name);
  }
  // Facts about paths through this name described its old value, so they go too.
  std::vector<PathNarrowing> kept;
  for (auto& pn : c.path_narrowings)
    if (!path_mentions(pn.first, name)) kept.push_back(std::move(pn));
  c.path_narrowings = std::move(kept);
  return TypedExpr(TypedExpr::Assign{declared, Box<TypedExpr>(std::get<TypedExpr>(std::move(typed))), id, span});
}

}  // namespace kiv::check
