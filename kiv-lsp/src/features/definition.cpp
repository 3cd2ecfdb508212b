/*
 * Answers two editor requests: where the thing at a position is declared, and where its type is
 * declared. Both turn the position into an offset and take the innermost typed span there. The
 * first prefers the declaration span stored with it and falls back to the module index. The second
 * cuts a type name out of the span's type text and looks it up in the document's own module, then
 * across the index.
 */
#include "kiv/lsp/definition.hpp"

#include <algorithm>
#include <array>

namespace kiv::lsp {
namespace {

constexpr std::array<std::string_view, 20> kBuiltinTypeNames = {
    "Null",  "Json",  "Boolean", "Error",  "String", "Number",  "Object",  "Int8",     "Int16",    "Int32",
    "Int64", "UInt8", "UInt16",  "UInt32", "UInt64", "Float32", "Float64", "Iterator", "Iterable", "Function",
};

bool is_ident_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The declared type a type text names: a plain name, an array of it or it with
// type arguments. Unions, functions, records and built-in types name none.
std::optional<std::string_view> named_type(std::string_view text) {
  text = trim_ascii(text);
  std::size_t n = 0;
  while (n < text.size() && is_ident_byte(text[n])) ++n;
  std::string_view name = text.substr(0, n);
  if (name.empty()) return std::nullopt;
  // For "User[]" the name is "User" and the rest "[]", which passes; for "User | Null" the rest
  // starts with "|", so no name comes back. A text such as "(A) => B" has already failed above,
  // its name being empty.
  std::string_view rest = trim_ascii(text.substr(n));
  if (!rest.empty() && rest.front() != '[' && rest.front() != '<') return std::nullopt;
  // Tested on the name without its suffix, so "String[]" is turned down just like "String".
  if (std::find(kBuiltinTypeNames.begin(), kBuiltinTypeNames.end(), name) != kBuiltinTypeNames.end())
    return std::nullopt;
  return name;
}

const IndexedName* declaration_named(const IndexedModule& module, std::string_view name) {
  auto& decls = module.type_declarations;
  auto it = std::find_if(decls.begin(), decls.end(), [&](const IndexedName& d) { return d.name == name; });
  // The pointer leads into the module's own list, so it holds only while the index is left
  // unchanged. With a repeated name the first declaration wins.
  return it == decls.end() ? nullptr : &*it;
}

}  // namespace

std::optional<Location> definition(const Analysis& analysis, Position position, const DocumentRef& document,
                                   const ModuleIndex& index) {
  uint32_t offset = analysis.index.offset(position);
  const check::TypedSpan* typed = innermost_typed_span(analysis.typed_spans(), offset);
  // This span lies in the document itself, so it needs no module key; the index lookup below does.
  if (typed && typed->decl_span) return Location{document.uri, analysis.index.range(*typed->decl_span)};
  if (!document.key) return std::nullopt;
  auto target = resolve_in_index(index, *document.key, offset);
  if (!target) return std::nullopt;
  auto span = export_span(index, target->key, target->name);
  if (!span) return std::nullopt;
  return indexed_location(index, {target->key, *span});
}

std::optional<Location> type_definition(const Analysis& analysis, Position position, const DocumentRef& document,
                                        const ModuleIndex& index) {
  uint32_t offset = analysis.index.offset(position);
  const check::TypedSpan* typed = innermost_typed_span(analysis.typed_spans(), offset);
  if (!typed) return std::nullopt;
  auto name = named_type(typed->text);
  if (!name) return std::nullopt;
  if (document.key)
    if (auto own = index.find(*document.key); own != index.end())
      if (const IndexedName* decl = declaration_named(own->second, *name))
        return Location{document.uri, analysis.index.range(decl->span)};
  // Reached when the document's own module gave no match. A module whose location cannot be built
  // does not end the search, so a later one with the same type name still gets its turn.
  for (const auto& [key, module] : index) {
    const IndexedName* decl = declaration_named(module, *name);
    if (!decl) continue;
    if (auto location = indexed_location(index, {key, decl->span})) return location;
  }
  return std::nullopt;
}

}  // namespace kiv::lsp
