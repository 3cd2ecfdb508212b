#include "kiv/check/types.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <variant>

namespace kiv::check {

// A node's text, rendered on first use: most nodes built while declarations
// are resolved or types are inferred are never printed, and rendering each one
// as it is built cost time and memory in proportion to the depth of nesting.
// Nodes are shared between threads, so the first rendering is published with
// one atomic exchange; a thread that loses the race drops its own copy.
class LazyText {
 public:
  LazyText() = default;
  LazyText(const LazyText&) {}  // a copy is a new node with a text of its own
  LazyText& operator=(const LazyText&) = delete;
  ~LazyText() { delete text_.load(std::memory_order_acquire); }

  const std::string* peek() const { return text_.load(std::memory_order_acquire); }

  template <class Render>
  const std::string& get(Render render) const {
    if (const std::string* done = text_.load(std::memory_order_acquire)) return *done;
    auto* mine = new std::string(render());
    const std::string* expected = nullptr;
    if (text_.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) return *mine;
    delete mine;
    return *expected;
  }

 private:
  mutable std::atomic<const std::string*> text_{nullptr};
};

// A payload few kinds carry, kept out of line so every node stays small: a
// program's nodes are its checker's working set, and their size decides how
// much of it stays in cache. Absent reads as the empty value.
template <class T>
class Rare {
 public:
  Rare() = default;
  Rare(const Rare& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Rare(Rare&&) noexcept = default;
  Rare& operator=(const Rare& other) {
    value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    return *this;
  }
  Rare& operator=(Rare&&) noexcept = default;

  const T& get() const {
    static const T kEmpty{};
    return value_ ? *value_ : kEmpty;
  }
  void set(T value) {
    if (value) value_ = std::make_unique<T>(std::move(value));
    else value_.reset();
  }

 private:
  std::unique_ptr<T> value_;
};

struct TypeNode : TypeNodeBase {
  // The parts of the composite kinds: tuple elements, union members and
  // function parameters in `items`; the inner type, a map's key and value or a
  // function's result in `parts`.
  struct Lists {
    TypeList items;
    TypeList parts;
  };

  // A node carries one payload at most, so the payloads share their storage
  // and a node stays within the allocator's smallest-chunk classes.
  std::variant<std::monostate, std::string, Lists, RecordFields> payload;
  // An IntLiteral's value, a TypeVar's id or a Function's count of required
  // parameters: one word serves the three kinds.
  int64_t number = 0;
  // A record's or map's name and a generic function's type parameters share
  // one out-of-line slot: few nodes carry either, and none carries both.
  struct Extras {
    std::optional<std::string> name;
    TypeParamIds type_params;
    explicit operator bool() const { return name.has_value() || type_params.has_value(); }
  };
  Rare<Extras> extras;
  LazyText display;

  // Literal text, opaque or alias name.
  const std::string& text() const {
    static const std::string kNone;
    const auto* t = std::get_if<std::string>(&payload);
    return t ? *t : kNone;
  }
  const TypeList& items() const { return lists().items; }
  const TypeList& parts() const { return lists().parts; }
  const RecordFields& fields() const {
    static const RecordFields kNone;
    const auto* f = std::get_if<RecordFields>(&payload);
    return f ? *f : kNone;
  }
  Lists& lists_to_fill() { return payload.emplace<Lists>(); }

  const std::optional<std::string>& name() const { return extras.get().name; }
  const TypeParamIds& type_params() const { return extras.get().type_params; }
  void set_name(std::optional<std::string> name) {
    edit_extras([&](Extras& e) { e.name = std::move(name); });
  }
  void set_type_params(TypeParamIds ids) {
    edit_extras([&](Extras& e) { e.type_params = std::move(ids); });
  }

 private:
  template <class Edit>
  void edit_extras(Edit edit) {
    Extras e = extras.get();
    edit(e);
    extras.set(std::move(e));
  }
  const Lists& lists() const {
    static const Lists kNone;
    const auto* l = std::get_if<Lists>(&payload);
    return l ? *l : kNone;
  }
};

namespace {

const TypeNode& node_of(const Type& t) { return *static_cast<const TypeNode*>(t.node()); }

constexpr std::array<const char*, 13> kPlainNames = {
    "Null", "Boolean", "Int8", "Int16", "Int32", "Int64", "UInt8",
    "UInt16", "UInt32", "UInt64", "Float32", "Float64", "String"};

void render_into(const TypeNode& n, std::string& out);

// A part's text goes straight into its parent's: only the node asked for
// keeps its text, so printing a deeply nested type once costs its length,
// not the sum of every level's text.
void append_type(const Type& t, std::string& out) {
  if (const std::string* done = node_of(t).display.peek()) out += *done;
  else render_into(node_of(t), out);
}

void append_joined(std::string& out, const TypeList& types, const char* separator) {
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (i) out += separator;
    append_type(types[i], out);
  }
}

void append_wrapped(std::string& out, const char* open, const Type& inner, const char* close) {
  out += open;
  append_type(inner, out);
  out += close;
}

void render_into(const TypeNode& n, std::string& out) {
  switch (n.kind) {
    case TypeKind::StringLiteral: out += '"'; out += n.text(); out += '"'; return;
    case TypeKind::IntLiteral: out += std::to_string(n.number); return;
    case TypeKind::Array: append_type(n.parts()[0], out); out += "[]"; return;
    case TypeKind::Tuple:
      out += '[';
      append_joined(out, n.items(), ", ");
      out += ']';
      return;
    case TypeKind::Record:
      if (const auto& name = n.name()) {
        out += *name;
        return;
      }
      if (n.fields().empty()) {
        out += "{}";
        return;
      }
      out += "{ ";
      for (std::size_t i = 0; i < n.fields().size(); ++i) {
        if (i) out += ", ";
        out += '"';
        out += n.fields().at(i).first;
        out += "\": ";
        append_type(n.fields().at(i).second, out);
      }
      out += " }";
      return;
    case TypeKind::Map:
      if (const auto& name = n.name()) {
        out += *name;
        return;
      }
      append_wrapped(out, "{ ", n.parts()[0], ": ");
      append_wrapped(out, "", n.parts()[1], " }");
      return;
    case TypeKind::Union: append_joined(out, n.items(), " | "); return;
    case TypeKind::Function:
      out += '(';
      for (std::size_t i = 0; i < n.items().size(); ++i) {
        if (i) out += ", ";
        append_type(n.items()[i], out);
        if (i >= static_cast<std::size_t>(n.number)) out += '?';
      }
      append_wrapped(out, ") => ", n.parts()[0], "");
      return;
    case TypeKind::Iterator: append_wrapped(out, "Iterator<", n.parts()[0], ">"); return;
    case TypeKind::Shared: append_wrapped(out, "Shared<", n.parts()[0], ">"); return;
    case TypeKind::Stream: append_wrapped(out, "Stream<", n.parts()[0], ">"); return;
    case TypeKind::Promise: append_wrapped(out, "Promise<", n.parts()[0], ">"); return;
    case TypeKind::Opaque:
    case TypeKind::Alias: out += n.text(); return;
    case TypeKind::TypeVar:
      if (n.number == kAnyValId) {
        out += "AnyVal";
      } else {
        out += "?T";
        out += std::to_string(n.number);
      }
      return;
    case TypeKind::Never: out += "Never"; return;
    default: out += kPlainNames[static_cast<std::size_t>(n.kind)]; return;
  }
}

std::string render(const TypeNode& n) {
  std::string out;
  render_into(n, out);
  return out;
}

}  // namespace

// A node takes one 96-byte chunk; a program's nodes are most of what its check keeps.
static_assert(sizeof(TypeNode) <= 88);

struct TypeFactory {
  static Type build(TypeNode&& node) { return Type(new TypeNode(std::move(node))); }
};

void Type::destroy(const TypeNodeBase* node) { delete static_cast<const TypeNode*>(node); }

namespace {
Type make(TypeNode&& node) { return TypeFactory::build(std::move(node)); }

Type single(TypeKind kind, Type inner) {
  TypeNode n;
  n.kind = kind;
  n.lists_to_fill().parts.push_back(std::move(inner));
  return make(std::move(n));
}

const std::vector<Type>& plain_types() {
  static const std::vector<Type> types = [] {
    std::vector<Type> out;
    for (std::size_t i = 0; i < kPlainNames.size(); ++i) {
      TypeNode n;
      n.kind = static_cast<TypeKind>(i);
      out.push_back(make(std::move(n)));
    }
    return out;
  }();
  return types;
}

const Type& never_type() {
  static const Type t = [] {
    TypeNode n;
    n.kind = TypeKind::Never;
    return make(std::move(n));
  }();
  return t;
}
}  // namespace

Type::Type() : Type(plain_types()[0]) {}

Type Type::plain(TypeKind kind) {
  if (kind == TypeKind::Never) return never_type();
  return plain_types().at(static_cast<std::size_t>(kind));
}

Type Type::string_literal(std::string text) {
  TypeNode n;
  n.kind = TypeKind::StringLiteral;
  n.payload = std::move(text);
  return make(std::move(n));
}

Type Type::int_literal(int64_t value) {
  TypeNode n;
  n.kind = TypeKind::IntLiteral;
  n.number = value;
  return make(std::move(n));
}

Type Type::array(Type element) { return single(TypeKind::Array, std::move(element)); }
Type Type::iterator(Type element) { return single(TypeKind::Iterator, std::move(element)); }
Type Type::shared(Type inner) { return single(TypeKind::Shared, std::move(inner)); }
Type Type::stream(Type element) { return single(TypeKind::Stream, std::move(element)); }
Type Type::promise(Type result) { return single(TypeKind::Promise, std::move(result)); }

Type Type::tuple(TypeList elements) {
  TypeNode n;
  n.kind = TypeKind::Tuple;
  n.lists_to_fill().items = std::move(elements);
  return make(std::move(n));
}

Type Type::record(RecordFields fields, std::optional<std::string> name, bool declared, bool sealed) {
  TypeNode n;
  n.kind = TypeKind::Record;
  n.payload = std::move(fields);
  n.set_name(std::move(name));
  n.declared = declared;
  n.sealed = sealed;
  return make(std::move(n));
}

Type Type::map(Type key, Type value, std::optional<std::string> name) {
  TypeNode n;
  n.kind = TypeKind::Map;
  TypeList& parts = n.lists_to_fill().parts;
  parts.reserve(2);
  parts.push_back(std::move(key));
  parts.push_back(std::move(value));
  n.set_name(std::move(name));
  return make(std::move(n));
}

Type Type::union_of(TypeList members) {
  TypeNode n;
  n.kind = TypeKind::Union;
  n.lists_to_fill().items = std::move(members);
  return make(std::move(n));
}

Type Type::function(TypeList params, Type ret, TypeParamIds type_params, uint32_t required) {
  TypeNode n;
  n.kind = TypeKind::Function;
  TypeNode::Lists& lists = n.lists_to_fill();
  lists.items = std::move(params);
  lists.parts.push_back(std::move(ret));
  n.set_type_params(std::move(type_params));
  n.number = required;
  return make(std::move(n));
}

Type Type::opaque(std::string name) {
  TypeNode n;
  n.kind = TypeKind::Opaque;
  n.payload = std::move(name);
  return make(std::move(n));
}

Type Type::type_var(uint32_t id) {
  TypeNode n;
  n.kind = TypeKind::TypeVar;
  n.number = id;
  return make(std::move(n));
}

Type Type::alias(std::string name) {
  TypeNode n;
  n.kind = TypeKind::Alias;
  n.payload = std::move(name);
  return make(std::move(n));
}

bool Type::is_any_val() const { return kind() == TypeKind::TypeVar && node_of(*this).number == kAnyValId; }
const std::string& Type::text() const { return node_of(*this).text(); }
int64_t Type::int_value() const { return kind() == TypeKind::IntLiteral ? node_of(*this).number : 0; }
uint32_t Type::var_id() const {
  return kind() == TypeKind::TypeVar ? static_cast<uint32_t>(node_of(*this).number) : 0;
}
const Type& Type::inner() const { return node_of(*this).parts().front(); }
const RecordFields& Type::fields() const { return node_of(*this).fields(); }
const std::optional<std::string>& Type::name() const { return node_of(*this).name(); }
bool Type::declared() const { return node_->declared; }
bool Type::sealed() const { return node_->sealed; }
const Type& Type::key() const { return node_of(*this).parts()[0]; }
const Type& Type::value() const { return node_of(*this).parts()[1]; }
const Type& Type::ret() const { return node_of(*this).parts()[0]; }
const TypeParamIds& Type::type_params() const { return node_of(*this).type_params(); }
uint32_t Type::required() const {
  return kind() == TypeKind::Function ? static_cast<uint32_t>(node_of(*this).number) : 0;
}
const std::string& Type::str() const {
  return node_of(*this).display.get([this] { return render(node_of(*this)); });
}

const TypeList& Type::items() const { return node_of(*this).items(); }

namespace {

bool items_eq(const TypeList& a, const TypeList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!a[i].eq(b[i])) return false;
  return true;
}

bool fields_eq(const RecordFields& a, const RecordFields& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [name, type] : a) {
    const Type* other = b.find(name);
    if (!other || !type.eq(*other)) return false;
  }
  return true;
}

}  // namespace

bool Type::eq(const Type& other) const {
  const TypeNode& a = node_of(*this);
  const TypeNode& b = node_of(other);
  if (&a == &b) return true;
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case TypeKind::StringLiteral:
    case TypeKind::Opaque:
    case TypeKind::Alias: return a.text() == b.text();
    case TypeKind::IntLiteral: case TypeKind::TypeVar: return a.number == b.number;
    case TypeKind::Record: return fields_eq(a.fields(), b.fields());
    case TypeKind::Function:
      return a.number == b.number && items_eq(a.items(), b.items()) && items_eq(a.parts(), b.parts());
    case TypeKind::Tuple: case TypeKind::Union: return items_eq(a.items(), b.items());
    case TypeKind::Array: case TypeKind::Map: case TypeKind::Iterator: case TypeKind::Shared:
    case TypeKind::Stream: case TypeKind::Promise: return items_eq(a.parts(), b.parts());
    default: return true;
  }
}

Type Type::with_declared(bool declared) const {
  TypeNode n = node_of(*this);
  n.declared = declared;
  return make(std::move(n));
}

Type Type::with_sealed(bool sealed) const {
  TypeNode n = node_of(*this);
  n.sealed = sealed;
  return make(std::move(n));
}

Type Type::with_type_params(TypeParamIds ids) const {
  TypeNode n = node_of(*this);
  n.set_type_params(std::move(ids));
  return make(std::move(n));
}

std::ostream& operator<<(std::ostream& out, const Type& type) { return out << type.str(); }

Type function_type(TypeList params, Type ret) {
  auto count = static_cast<uint32_t>(params.size());
  return Type::function(std::move(params), std::move(ret), std::nullopt, count);
}

Type with_type_name(Type type, const std::string& name) {
  if (!type.is(TypeKind::Record) && !type.is(TypeKind::Map)) return type;
  TypeNode n = node_of(type);
  n.set_name(name);
  return make(std::move(n));
}

Type error_type() {
  RecordFields fields;
  fields.insert_or_assign("type", Type::string());
  fields.insert_or_assign("message", Type::string());
  return Type::record(std::move(fields));
}

unsigned numeric_width(TypeKind kind) {
  switch (kind) {
    case TypeKind::Int8: case TypeKind::UInt8: return 8;
    case TypeKind::Int16: case TypeKind::UInt16: return 16;
    case TypeKind::Int32: case TypeKind::UInt32: case TypeKind::Float32: return 32;
    default: return 64;
  }
}

}  // namespace kiv::check
