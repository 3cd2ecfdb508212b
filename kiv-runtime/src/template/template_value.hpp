// Values of the template engine: JSON documents shared by pointer (context
// parts are borrowed, computed ones owned), the undefined value and macros,
// with the Python-like rules of truth, equality, order and printing that the
// templates are written against.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "template/template_ast.hpp"

namespace kiv::rt::tmpl {

struct Frame;
struct LoopState;
struct Module;

// A macro, or the caller of a call block. Its scope frames outlive every
// copy of it: a value only moves into frames younger than the ones it names.
struct MacroRef {
  const Program* prog = nullptr;
  const Stmt* stmt = nullptr;  // Macro or CallBlock
  std::vector<Frame*> scope;   // the variables visible where it was defined
  bool sees_context = true;    // false inside templates imported without context
};

struct Value {
  enum class Kind : std::uint8_t { Undefined, Doc, Macro, Loop, Module };
  Kind kind = Kind::Undefined;
  std::shared_ptr<const json::Doc> doc;
  std::string missing;             // Undefined: what was looked up, for error messages
  bool missing_is_reason = false;  // Undefined: `missing` says why instead
  MacroRef macro{};
  std::shared_ptr<LoopState> loop;
  const Module* module = nullptr;  // owned by the renderer

  static Value undefined(std::string what) {
    Value v;
    v.missing = std::move(what);
    return v;
  }
  static Value undefined_because(std::string why) {
    Value v = undefined(std::move(why));
    v.missing_is_reason = true;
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

// The "loop" variable of one pass of a for loop.
struct LoopState {
  std::shared_ptr<const std::vector<Value>> items;
  std::size_t index = 0;
  int depth = 1;
  std::optional<std::vector<Value>> last_changed;
  const Program* prog = nullptr;
  const Stmt* stmt = nullptr;  // the For, called again by a recursive loop
};

// What a template imported as a module exports, and its rendered text.
struct Module {
  std::string name;
  std::string text;
  Frame* vars = nullptr;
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

// JSON text as the "tojson" filter writes it: keys sorted, only ASCII, with
// the characters that could end an HTML script or attribute escaped. With a
// unit, nested values go on lines indented by it.
std::string html_safe_json(const json::Doc& d, const std::optional<std::string>& unit);

std::size_t utf8_length(std::string_view s);
std::vector<std::string> utf8_chars(std::string_view s);

}  // namespace kiv::rt::tmpl
