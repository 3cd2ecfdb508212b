// Values of the template engine: JSON documents shared by pointer (context
// parts are borrowed, computed ones owned), the undefined value and macros,
// with the Python-like rules of truth, equality, order and printing that the
// templates are written against.
#pragma once

#include <memory>
#include <string>

#include "template_ast.hpp"

namespace kiv::rt::tmpl {

struct Frame;

struct MacroRef {
  const Program* prog;
  const Stmt* stmt;
  Frame* globals;  // the top-level variables of the template that defined it
};

struct Value {
  enum class Kind : std::uint8_t { Undefined, Doc, Macro };
  Kind kind = Kind::Undefined;
  std::shared_ptr<const json::Doc> doc;
  std::string missing;  // Undefined: what was looked up, for error messages
  MacroRef macro{};

  static Value undefined(std::string what) {
    Value v;
    v.missing = std::move(what);
    return v;
  }
  static Value of(json::Doc d) {
    Value v;
    v.kind = Kind::Doc;
    v.doc = std::make_shared<const json::Doc>(std::move(d));
    return v;
  }
  // A part of a document that `owner` keeps alive.
  static Value part(const std::shared_ptr<const json::Doc>& owner, const json::Doc* d) {
    Value v;
    v.kind = Kind::Doc;
    v.doc = std::shared_ptr<const json::Doc>(owner, d);
    return v;
  }
  bool is_undefined() const { return kind == Kind::Undefined; }
  bool is(json::Kind k) const { return kind == Kind::Doc && doc->kind == k; }
  const json::Doc& d() const { return *doc; }
};

[[noreturn]] void render_fail(const std::string& what);

bool is_integer(const json::Doc& d);
bool is_numeric(const json::Doc& d);  // booleans count, as in Python
// Integer value of an integer or boolean document; false when out of range.
bool int_of(const json::Doc& d, std::int64_t& out);
double number_of(const json::Doc& d);

bool truthy(const Value& v);
bool docs_equal(const json::Doc& a, const json::Doc& b, int depth = 0);
bool values_equal(const Value& a, const Value& b);
// Negative, zero or positive; fails for kinds without an order.
int compare_values(const Value& a, const Value& b, const char* op);

std::string float_text(double v);
// The text "{{ v }}" prints (Python's str).
std::string str_of(const Value& v);
std::string repr_of(const json::Doc& d, int depth = 0);
std::string type_name(const Value& v);

std::size_t utf8_length(std::string_view s);
std::vector<std::string> utf8_chars(std::string_view s);

}  // namespace kiv::rt::tmpl
