/*
 * Produces the pieces a completion item is assembled from: the identifier before the cursor, the
 * text inserted for a call, the data member and the path for an import. The functions share no
 * state. The data comes back when an item is resolved, where "uri" and "name" are required and
 * "module" marks an item that needs an import; that step also uses the declaration lookup at the
 * end.
 */
#include "kiv/lsp/features/completion/item_parts.hpp"

#include <filesystem>

#include "kiv/lsp/features/function_params.hpp"
#include "kiv/lsp/jsonrpc/json_writer.hpp"
#include "kiv/lsp/positions.hpp"

namespace kiv::lsp {
namespace {

bool is_identifier_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// The offset counts characters, so it becomes a byte index before the backward scan. A byte
// outside ASCII ends the prefix, and the result is a view into the text.
std::string_view identifier_prefix(std::string_view text, uint32_t char_offset) {
  std::size_t end = char_to_byte_index(text, char_offset);
  std::size_t start = end;
  while (start > 0 && is_identifier_byte(text[start - 1])) --start;
  return text.substr(start, end - start);
}

std::string collect_identifier_chars(std::string_view chars) {
  std::size_t n = 0;
  while (n < chars.size() && is_identifier_byte(chars[n])) ++n;
  return std::string(chars.substr(0, n));
}

// A type text without "=>" gets no call text, nor does a name already followed by a parenthesis.
// With snippets, "(String) => Int32" and one supplied parameter give "name()$0", the cursor after
// the call; with none supplied, "name($0)". An unreadable parameter list also puts the cursor
// inside.
std::optional<CallInsertText> call_insert_text(std::string_view label, std::string_view type_text, std::size_t supplied,
                                               bool snippets, bool next_is_paren) {
  if (type_text.find("=>") == std::string_view::npos || next_is_paren) return std::nullopt;
  CallInsertText out;
  if (snippets) {
    auto params = function_param_types(type_text);
    out.text = std::string(label) + (params && params->size() <= supplied ? "()$0" : "($0)");
    out.format = 2;
  } else {
    out.text = std::string(label) + "()";
    out.format = 1;
  }
  if (out.text == label) return std::nullopt;
  return out;
}

namespace {

// Members go in in key order, each at the end of the object: no search, no rebalancing.
void append_member(Json::object_t& members, const char* key, std::string_view value) {
  members.emplace_hint(members.end(), key, Json(std::string(value)));
}

}  // namespace

Json completion_item_data(std::string_view uri, std::string_view name) {
  Json data(Json::value_t::object);
  auto& members = data.get_ref<Json::object_t&>();
  append_member(members, "name", name);
  append_member(members, "uri", uri);
  return data;
}

OpaqueJson auto_import_item_data(std::string_view uri, std::string_view name, std::string_view module,
                                 std::string_view owner) {
  // The members in key order, as the DOM's dump writes them.
  std::string text;
  text.reserve(uri.size() + name.size() + module.size() + owner.size() + 40);
  auto member = [&](std::string_view opening, std::string_view value) {
    text.append(opening);
    jsonrpc::append_escaped(text, value);
  };
  // Each opening also closes the quote of the value before it, so the order of these calls is part
  // of the syntax.
  member("{\"module\":\"", module);
  member("\",\"name\":\"", name);
  member("\",\"owner\":\"", owner);
  member("\",\"uri\":\"", uri);
  text.append("\"}");
  return OpaqueJson::of_text(std::move(text));
}

// Drops the extension, then the leading parts shared with the directory: "/a/b/c.kiv" seen from
// "/a/d" gives "../b/c". Unless both paths are absolute, the key's path is kept without its
// extension.
std::optional<std::string> relative_import_path(const std::string& key, const std::optional<std::string>& dir) {
  namespace fs = std::filesystem;
  fs::path key_path(key);
  fs::path p = key_path.parent_path() / key_path.stem();
  if (!key_path.has_parent_path()) p = key_path.stem();
  fs::path result = p;
  if (dir && p.is_absolute() && fs::path(*dir).is_absolute()) {
    fs::path d(*dir);
    auto pi = p.begin(), di = d.begin();
    while (pi != p.end() && di != d.end() && *pi == *di) ++pi, ++di;
    result.clear();
    // One step up for each directory part left over; a trailing slash yields an empty part, which
    // must not count.
    for (; di != d.end(); ++di)
      if (!di->empty() && *di != "." && *di != ".." && *di != "/") result /= "..";
    for (; pi != p.end(); ++pi) result /= *pi;
  }
  std::string text = result.generic_string();
  for (char& c : text)
    if (c == '\\') c = '/';
  if (!text.empty()) return text;
  std::string stem = key_path.stem().string();
  if (stem.empty()) return std::nullopt;
  return stem;
}

// Looks at the given statements only, not inside them, and the first match wins. A name bound by a
// record or array pattern is not found.
std::optional<Span> find_declaration_span(const parse::List<parse::Stmt>& stmts, std::string_view name) {
  for (const auto& stmt : stmts) {
    if (auto* val = stmt.as<parse::Stmt::Val>()) {
      if (auto* binding = val->pattern ? val->pattern->as<parse::Pattern::Binding>() : nullptr;
          binding && binding->name == name)
        return binding->span;
    } else if (auto* var = stmt.as<parse::Stmt::Var>()) {
      if (var->name == name) return var->name_span;
    } else if (auto* decl = stmt.as<parse::Stmt::TypeDecl>()) {
      if (decl->name == name) return decl->span;
    }
  }
  return std::nullopt;
}

}  // namespace kiv::lsp
