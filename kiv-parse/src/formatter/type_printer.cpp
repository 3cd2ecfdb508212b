/*
 * Turns type expressions and patterns back into source text, adding parentheses and quotes where
 * the bare text would read back as something else. Each of the two printers is a recursive walk:
 * `print` handles null and the depth limit, `visit` picks the `form` overload for the node, and
 * that overload calls `print` again for its children. The depth counter lives in the printer
 * object, and the two entry points at the end start each call with a fresh one. Parenthesizing is
 * decided by the parent, which looks at the child's kind before printing it.
 */
#include "kiv/parse/type_printer.hpp"

#include <cctype>
#include <string_view>

#include "kiv/common/num_suffix.hpp"
#include "kiv/common/unicode.hpp"
#include "kiv/common/utf8.hpp"
#include "kiv/lex/token.hpp"
#include "context.hpp"

namespace kiv::parse {
namespace {

// Trees from the parser are already bounded; this guards hand-built ones.
constexpr int kMaxPrintDepth = 2000;

// The literal forms a pattern can hold, printed as the inline expression printer does.
std::string literal_text(const Expr* expr) {
  // A missing literal prints as the wildcard, while a present one of a kind not tested below falls
  // through to `null`.
  if (!expr) return "_";
  if (auto* i = expr->as<Expr::IntLit>()) return std::to_string(i->value) + fmt::suffix_text(i->suffix);
  if (auto* f = expr->as<Expr::FloatLit>()) return fmt::format_float_literal(f->value) + fmt::suffix_text(f->suffix);
  if (auto* s = expr->as<Expr::StringLit>()) return fmt::escape_string_literal(s->value);
  if (auto* b = expr->as<Expr::BoolLit>()) return b->value ? "true" : "false";
  return "null";
}

// Walks the key by character, not by byte: `at` is the byte offset and `i` the character index, so
// digits are refused only in first place. `a1` passes, `1a` fails at i = 0, and the empty key is
// no identifier.
bool is_identifier_key(std::string_view key) {
  if (key.empty()) return false;
  std::size_t length = 0;
  for (std::size_t at = 0, i = 0; at < key.size(); at += length, ++i) {
    const auto byte = static_cast<unsigned char>(key[at]);
    bool ok;
    if (byte < 0x80) {
      length = 1;
      ok = byte == '_' || std::isalpha(byte) || (i > 0 && std::isdigit(byte));
    } else {
      // The decoder reports through `length` how many bytes the character took, and the loop step
      // advances `at` by that amount.
      char32_t c = decode_utf8_at(key, at, length);
      ok = is_alphabetic(c) || (i > 0 && is_numeric_category(c));
    }
    if (!ok) return false;
  }
  // A keyword has the shape of a name but does not read back as one.
  return !lex::is_keyword(key);
}

// `inner` between two texts, appended rather than inserted in front.
std::string enclosed(std::string_view open, const std::string& inner, std::string_view close) {
  std::string out;
  out.reserve(open.size() + inner.size() + close.size());
  out += open;
  out += inner;
  out += close;
  return out;
}

template <class T, class F>
std::string joined(List<T> items, std::string_view sep, F&& print) {
  std::string out;
  for (uint32_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += print(items[i]);
  }
  return out;
}

struct TypePrinter {
  int depth = 0;

  // The depth is raised around the visit only, so siblings start at the same depth. Null and too
  // deep both give `Unknown`, which keeps the result usable as text inside the parent.
  std::string print(const TypeExpr* ty) {
    if (!ty || depth >= kMaxPrintDepth) return "Unknown";
    ++depth;
    std::string out = ty->visit([this](const auto& t) { return form(t); });
    --depth;
    return out;
  }
  std::string list(List<TypeExpr*> items, std::string_view sep) {
    return joined(items, sep, [this](const TypeExpr* t) { return print(t); });
  }

  std::string form(const TypeExpr::Named& t) { return std::string(t.name); }
  std::string form(const TypeExpr::Generic& t) { return std::string(t.name) + "<" + list(t.args, ", ") + ">"; }
  // Parentheses wherever the bare text would read back as another type.
  std::string wrapped_if(const TypeExpr* ty, bool wrap) {
    std::string inner = print(ty);
    return wrap ? enclosed("(", inner, ")") : inner;
  }
  // The flags name the child kinds that the calling parent must wrap. Null is none of them, so a
  // missing child prints as bare `Unknown`.
  static bool is_any(const TypeExpr* ty, bool uni, bool inter, bool fn, bool key) {
    if (!ty) return false;
    return (uni && ty->is<TypeExpr::Union>()) || (inter && ty->is<TypeExpr::Intersection>()) ||
           (fn && ty->is<TypeExpr::Function>()) || (key && ty->is<TypeExpr::KeyOf>());
  }
  // Operand of a postfix `[]` or `[K]`.
  std::string postfix_operand(const TypeExpr* ty) { return wrapped_if(ty, is_any(ty, true, true, true, true)); }
  // Intersection binds tighter than union, so it stays bare inside a union: `A & B | C`, but `(A |
  // B) & C`. A function member is wrapped in both, because its result would otherwise swallow the
  // members after it: `((A) => B) | C`.
  std::string members(List<TypeExpr*> items, std::string_view sep, bool in_union) {
    return joined(items, sep,
                  [&](const TypeExpr* t) { return wrapped_if(t, is_any(t, true, !in_union, true, false)); });
  }

  // Without the wrap, an array of `A | B` would print as `A | B[]`, a union whose second member is
  // the array.
  std::string form(const TypeExpr::Array& t) { return postfix_operand(t.element) + "[]"; }
  std::string form(const TypeExpr::Tuple& t) { return enclosed("[", list(t.elements, ", "), "]"); }
  std::string form(const TypeExpr::Union& t) { return members(t.members, " | ", true); }
  std::string form(const TypeExpr::Intersection& t) { return members(t.members, " & ", false); }
  std::string form(const TypeExpr::Function& t) {
    // The result needs no parentheses, since what follows the arrow belongs to it: `(A) => B | C`
    // returns the union.
    return enclosed("(", list(t.params, ", "), ") => ") + print(t.result);
  }
  std::string form(const TypeExpr::Record& t) {
    return enclosed(
        "{ ",
        joined(t.fields, ", ",
               [this](const TypeRecordField& f) { return fmt::escape_string_literal(f.key) + ": " + print(f.ty); }),
        " }");
  }
  std::string form(const TypeExpr::IndexSignature& t) {
    // The key is a type and stays unquoted, whereas record fields quote their keys; that is what
    // tells `{ string: int }` from `{ "string": int }`.
    return enclosed("{ ", print(t.key), ": ") + print(t.value) + " }";
  }
  std::string form(const TypeExpr::StringLiteral& t) { return fmt::escape_string_literal(t.text); }
  std::string form(const TypeExpr::IntLiteral& t) { return std::to_string(t.value); }
  std::string form(const TypeExpr::KeyOf& t) {
    // `keyof` takes a postfix operand bare, so `keyof T[]` is the keys of an array, while an array
    // of keys comes out of `postfix_operand` as `(keyof T)[]`. A nested `keyof` needs no wrap
    // either.
    return enclosed("keyof ", wrapped_if(t.operand, is_any(t.operand, true, true, true, false)), "");
  }
  std::string form(const TypeExpr::IndexedAccess& t) { return postfix_operand(t.object) + "[" + print(t.index) + "]"; }
};

struct PatternPrinter {
  int depth = 0;

  std::string print(const Pattern* p) {
    // The wildcard stands in for a null pattern and for anything nested past the limit.
    if (!p || depth >= kMaxPrintDepth) return "_";
    ++depth;
    std::string out = p->visit([this](const auto& f) { return form(f); });
    --depth;
    return out;
  }

  std::string form(const Pattern::Binding& p) { return std::string(p.name); }
  std::string form(const Pattern::TypeName& p) { return std::string(p.name); }
  std::string form(const Pattern::Literal& p) { return literal_text(p.value); }
  std::string form(const Pattern::Wildcard&) { return "_"; }
  std::string form(const Pattern::Array& p) {
    std::string items = joined(p.elements, ", ", [this](const Pattern* e) { return print(e); });
    with_rest(items, p.rest);
    return enclosed("[", items, "]");
  }
  std::string form(const Pattern::Record& p) {
    std::string items = joined(p.fields, ", ", [this](const ObjectPatternField& f) { return field(f); });
    with_rest(items, p.rest);
    return enclosed("{ ", items, " }");
  }

  static void with_rest(std::string& items, OptName rest) {
    if (!rest) return;
    // The separator depends on whether anything was printed before the rest name: `[a, ...xs]`,
    // but `[...xs]`.
    if (!items.empty()) items += ", ";
    items += "...";
    items += *rest;
  }

  std::string field(const ObjectPatternField& f) {
    // An entry without a key is just its pattern. With a key, a literal value takes precedence
    // over the pattern.
    if (!f.key) return print(f.pattern);
    std::string key(*f.key);
    if (f.value) return fmt::escape_string_literal(key) + ": " + literal_text(f.value);
    // A binding named as its key is the shorthand; a key that is no identifier
    // keeps its quotes, since `"a b": a b` would read back as other entries.
    if (auto* b = f.pattern ? f.pattern->as<Pattern::Binding>() : nullptr; b && b->name == key)
      return is_identifier_key(key) ? key : fmt::escape_string_literal(key);
    // Reached when the pattern is not a binding of the same name, as in `"x": y`; the key is
    // quoted here even if it is an identifier.
    return fmt::escape_string_literal(key) + ": " + print(f.pattern);
  }
};

}  // namespace

std::string fmt_type(const TypeExpr& ty) { return TypePrinter{}.print(&ty); }

std::string format_pattern(const Pattern& pattern) { return PatternPrinter{}.print(&pattern); }

}  // namespace kiv::parse
