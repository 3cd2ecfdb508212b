/*
 * Builds, prints and compares the immutable nodes behind Type. A node's kind decides which struct
 * it is allocated as, and with_node turns the kind back into that struct for copying and deletion.
 * The factories go through make and TypeFactory, the accessors read an empty value from a node of
 * another kind, and the with_ functions return an edited copy. Text is rendered on demand by str,
 * while eq compares structure and never consults the text.
 */
#include "kiv/check/types.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <type_traits>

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
  // The node owns the published text, so references handed out by get end with the node.
  ~LazyText() { delete text_.load(std::memory_order_acquire); }

  // Null until some call of get has published a text.
  const std::string* peek() const { return text_.load(std::memory_order_acquire); }

  template <class Render>
  const std::string& get(Render render) const {
    if (const std::string* done = text_.load(std::memory_order_acquire)) return *done;
    auto* mine = new std::string(render());
    // A failed exchange writes the winner's pointer into `expected`, which is what the losing
    // thread returns below.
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
  // unique_ptr cannot be copied, so the value is cloned; each copied node owns its payload and can
  // be edited alone.
  Rare(const Rare& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Rare(Rare&&) noexcept = default;
  Rare& operator=(const Rare& other) {
    value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    return *this;
  }
  Rare& operator=(Rare&&) noexcept = default;

  const T& get() const {
    // One empty value per payload type, shared by all nodes without one and alive until the
    // program ends.
    static const T kEmpty{};
    return value_ ? *value_ : kEmpty;
  }
  void set(T value) {
    // The test asks whether the optional is engaged. An engaged but empty list is therefore still
    // stored, while nullopt frees the payload.
    if (value) value_ = std::make_unique<T>(std::move(value));
    else value_.reset();
  }

 private:
  std::unique_ptr<T> value_;
};

// What every node carries beyond the base: its text, once asked for.
struct TypeNode : TypeNodeBase {
  LazyText display;
};

// Each kind has a node of its own size, so a node holds its kind's parts and
// nothing more: a program's nodes are its checker's working set, and their
// size decides how much of it stays in cache.

// StringLiteral, Opaque, Alias.
struct TextNode : TypeNode {
  std::string text;
};
// IntLiteral's value, TypeVar's id.
struct NumberNode : TypeNode {
  int64_t number = 0;
};
// Array, Iterator and Stream element, Shared inner, Promise result.
struct WrapNode : TypeNode {
  Type inner;
};
// Tuple elements, Union members.
struct ListNode : TypeNode {
  TypeList items;
};
struct MapNode : TypeNode {
  Type key;
  Type value;
  Rare<std::optional<std::string>> name;
};
struct FunctionNode : TypeNode {
  TypeList params;
  Type ret;
  Rare<TypeParamIds> type_params;
  uint32_t required = 0;
};
struct RecordNode : TypeNode {
  RecordFields fields;
  Rare<std::optional<std::string>> name;
};

// These bounds stop the build when a new member makes a node larger. Payloads that few nodes need
// belong in Rare.
static_assert(sizeof(TextNode) <= 56 && sizeof(NumberNode) <= 24 && sizeof(WrapNode) <= 24);
static_assert(sizeof(ListNode) <= 40 && sizeof(MapNode) <= 40);
static_assert(sizeof(FunctionNode) <= 72 && sizeof(RecordNode) <= 72);

namespace {

// The predicates record which struct each kind is allocated as. The casts below are unchecked, so
// a kind must be listed in the group whose struct its factory builds.
bool is_text_kind(TypeKind k) { return k == TypeKind::StringLiteral || k == TypeKind::Opaque || k == TypeKind::Alias; }
bool is_number_kind(TypeKind k) { return k == TypeKind::IntLiteral || k == TypeKind::TypeVar; }
bool is_wrap_kind(TypeKind k) {
  return k == TypeKind::Array || k == TypeKind::Iterator || k == TypeKind::Shared || k == TypeKind::Stream ||
         k == TypeKind::Promise;
}
bool is_list_kind(TypeKind k) { return k == TypeKind::Tuple || k == TypeKind::Union; }

// Calls `f` with the node as its own kind's type.
template <class F>
decltype(auto) with_node(const TypeNode& n, F&& f) {
  if (is_text_kind(n.kind)) return f(static_cast<const TextNode&>(n));
  if (is_number_kind(n.kind)) return f(static_cast<const NumberNode&>(n));
  if (is_wrap_kind(n.kind)) return f(static_cast<const WrapNode&>(n));
  if (is_list_kind(n.kind)) return f(static_cast<const ListNode&>(n));
  switch (n.kind) {
    case TypeKind::Map: return f(static_cast<const MapNode&>(n));
    case TypeKind::Function: return f(static_cast<const FunctionNode&>(n));
    case TypeKind::Record: return f(static_cast<const RecordNode&>(n));
    // The kinds without parts, from Null to String and Never, are bare TypeNodes.
    default: return f(n);
  }
}

// Valid because TypeFactory allocates TypeNode or a struct derived from it.
const TypeNode& node_of(const Type& t) { return *static_cast<const TypeNode*>(t.node()); }
template <class N>
const N& as(const TypeNode& n) {
  return static_cast<const N&>(n);
}
template <class N>
const N& as(const Type& t) {
  return as<N>(node_of(t));
}

// What a node of another kind reads as.
template <class T>
const T& none() {
  // Function-local, so it is built on first use and the returned reference stays valid. For Type
  // the empty value is Null, as the default constructor makes it.
  static const T value{};
  return value;
}

const std::string& text_of(const TypeNode& n) {
  return is_text_kind(n.kind) ? as<TextNode>(n).text : none<std::string>();
}
int64_t number_of(const TypeNode& n) { return is_number_kind(n.kind) ? as<NumberNode>(n).number : 0; }
const TypeList& items_of(const TypeNode& n) {
  if (is_list_kind(n.kind)) return as<ListNode>(n).items;
  // A function's parameters are read through the same accessor as tuple elements and union
  // members.
  if (n.kind == TypeKind::Function) return as<FunctionNode>(n).params;
  return none<TypeList>();
}
const RecordFields& fields_of(const TypeNode& n) {
  return n.kind == TypeKind::Record ? as<RecordNode>(n).fields : none<RecordFields>();
}
const std::optional<std::string>& name_of(const TypeNode& n) {
  if (n.kind == TypeKind::Record) return as<RecordNode>(n).name.get();
  if (n.kind == TypeKind::Map) return as<MapNode>(n).name.get();
  return none<std::optional<std::string>>();
}
// The single parts in order: a wrapper's inner type, a map's key and value, a
// function's result.
const Type& part_of(const TypeNode& n, std::size_t i) {
  if (is_wrap_kind(n.kind) && i == 0) return as<WrapNode>(n).inner;
  // Any index but 0 reads the map's value.
  if (n.kind == TypeKind::Map) return i == 0 ? as<MapNode>(n).key : as<MapNode>(n).value;
  if (n.kind == TypeKind::Function && i == 0) return as<FunctionNode>(n).ret;
  return none<Type>();
}

// Indexed by the numeric value of TypeKind, so the order must follow the enum. plain_types also
// takes its length from here and makes one node per name.
constexpr std::array<const char*, 13> kPlainNames = {"Null",    "Boolean", "Int8",   "Int16",  "Int32",
                                                     "Int64",   "UInt8",   "UInt16", "UInt32", "UInt64",
                                                     "Float32", "Float64", "String"};

// Declared ahead because append_type and the render functions call each other.
void render_into(const TypeNode& n, std::string& out);

// A part's text goes straight into its parent's: only the node asked for
// keeps its text, so printing a deeply nested type once costs its length,
// not the sum of every level's text.
void append_type(const Type& t, std::string& out) {
  // Reuses a text that already exists but does not store a new one in the part.
  if (const std::string* done = node_of(t).display.peek()) out += *done;
  else render_into(node_of(t), out);
}

// Where a part stands decides whether its bare text would read back as another
// type: "[]" and a parameter's "?" bind tighter than " | " and " => ", and a
// function's result runs on through any " | " after it.
enum class Slot { Plain, Postfix, UnionMember };

// An array of Int32 | Null needs "(Int32 | Null)[]", since the bare text would make only Null an
// array. A function is wrapped in both tight slots, a union only before a postfix.
bool needs_parens(const TypeNode& part, Slot slot) {
  if (slot == Slot::Plain) return false;
  const TypeNode* n = &part;  // a union of one member prints as that member
  while (n->kind == TypeKind::Union && items_of(*n).size() == 1) n = &node_of(items_of(*n).front());
  if (n->kind == TypeKind::Function) return true;
  // An empty union prints nothing, so it gets no parentheses. A union inside a union is left bare
  // too and reads as one flat list.
  return slot == Slot::Postfix && n->kind == TypeKind::Union && !items_of(*n).empty();
}

void append_part(const Type& t, Slot slot, std::string& out) {
  bool parens = needs_parens(node_of(t), slot);
  if (parens) out += '(';
  append_type(t, out);
  if (parens) out += ')';
}

void append_joined(std::string& out, const TypeList& types, const char* separator, Slot slot = Slot::Plain) {
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (i) out += separator;
    append_part(types[i], slot, out);
  }
}

void append_wrapped(std::string& out, const char* open, const Type& inner, const char* close) {
  out += open;
  append_type(inner, out);
  out += close;
}

void render_record(const RecordNode& n, std::string& out) {
  // A name replaces the whole structure in the text, so two records with different fields can
  // print alike.
  if (const auto& name = n.name.get()) {
    out += *name;
    return;
  }
  if (n.fields.empty()) {
    out += "{}";
    return;
  }
  // Two fields print as { "a": Int32, "b": String }, in the order the record holds them.
  out += "{ ";
  for (std::size_t i = 0; i < n.fields.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    out += n.fields.at(i).first;
    out += "\": ";
    append_type(n.fields.at(i).second, out);
  }
  out += " }";
}

void render_function(const FunctionNode& n, std::string& out) {
  out += '(';
  for (std::size_t i = 0; i < n.params.size(); ++i) {
    if (i) out += ", ";
    // Parameters from index `required` on are optional. With required = 1, the parameters Int32
    // and Int32 | Null and the result String print as (Int32, (Int32 | Null)?) => String.
    bool optional = i >= n.required;
    append_part(n.params[i], optional ? Slot::Postfix : Slot::Plain, out);
    if (optional) out += '?';
  }
  // The result stands last and needs no parentheses of its own.
  append_wrapped(out, ") => ", n.ret, "");
}

// Appends to `out` and never clears it, which lets a parent's text grow in place through all its
// parts.
void render_into(const TypeNode& n, std::string& out) {
  switch (n.kind) {
    case TypeKind::StringLiteral:
      out += '"';
      out += text_of(n);
      out += '"';
      return;
    case TypeKind::IntLiteral: out += std::to_string(number_of(n)); return;
    case TypeKind::Array:
      append_part(as<WrapNode>(n).inner, Slot::Postfix, out);
      out += "[]";
      return;
    case TypeKind::Tuple:
      out += '[';
      append_joined(out, items_of(n), ", ");
      out += ']';
      return;
    case TypeKind::Record: render_record(as<RecordNode>(n), out); return;
    case TypeKind::Map: {
      const MapNode& m = as<MapNode>(n);
      if (const auto& name = m.name.get()) {
        out += *name;
        return;
      }
      append_wrapped(out, "{ ", m.key, ": ");
      append_wrapped(out, "", m.value, " }");
      return;
    }
    case TypeKind::Union: {
      // A union of one member reads as that member, whatever the member is.
      const TypeList& members = items_of(n);
      append_joined(out, members, " | ", members.size() == 1 ? Slot::Plain : Slot::UnionMember);
      return;
    }
    case TypeKind::Function: render_function(as<FunctionNode>(n), out); return;
    case TypeKind::Iterator: append_wrapped(out, "Iterator<", as<WrapNode>(n).inner, ">"); return;
    case TypeKind::Shared: append_wrapped(out, "Shared<", as<WrapNode>(n).inner, ">"); return;
    case TypeKind::Stream: append_wrapped(out, "Stream<", as<WrapNode>(n).inner, ">"); return;
    case TypeKind::Promise: append_wrapped(out, "Promise<", as<WrapNode>(n).inner, ">"); return;
    case TypeKind::Opaque:
    case TypeKind::Alias: out += text_of(n); return;
    case TypeKind::TypeVar:
      // The reserved id prints as a name; any other variable shows its number, so id 7 reads ?T7.
      if (number_of(n) == kAnyValId) {
        out += "AnyVal";
      } else {
        out += "?T";
        out += std::to_string(number_of(n));
      }
      return;
    case TypeKind::Never: out += "Never"; return;
    // Only kinds with an entry in kPlainNames may arrive here. A new kind with parts needs its own
    // case, or the index runs past the table.
    default: out += kPlainNames[static_cast<std::size_t>(n.kind)]; return;
  }
}

std::string render(const TypeNode& n) {
  std::string out;
  render_into(n, out);
  return out;
}

}  // namespace

struct TypeFactory {
  template <class N>
  static Type build(N&& node) {
    // The node is allocated as exactly the struct passed in, without reference or const, which is
    // the struct with_node later casts to.
    return Type(new std::remove_cvref_t<N>(std::forward<N>(node)));
  }
};

// Deletes through the node's own struct, so the destructor that runs frees the parts that kind
// holds.
void Type::destroy(const TypeNodeBase* node) {
  with_node(*static_cast<const TypeNode*>(node), [](const auto& n) { delete &n; });
}

namespace {
template <class N>
Type make(N&& node) {
  return TypeFactory::build(std::forward<N>(node));
}

// A copy of the node as its own kind, changed by `edit`.
template <class Edit>
Type copy_edited(const Type& t, Edit edit) {
  return with_node(node_of(t), [&](const auto& n) {
    // The copy starts without a text, because LazyText's copy constructor leaves it empty. An
    // edited name therefore shows in the new node's text instead of the old one. The original
    // stays untouched for its other holders.
    auto copy = n;
    edit(copy);
    return make(std::move(copy));
  });
}

// The caller must pair the struct with the right kind; nothing here checks that they belong
// together.
template <class N>
N node_of_kind(TypeKind kind) {
  N n;
  n.kind = kind;
  return n;
}

Type wrap(TypeKind kind, Type inner) {
  auto n = node_of_kind<WrapNode>(kind);
  n.inner = std::move(inner);
  return make(std::move(n));
}

Type text_node(TypeKind kind, std::string text) {
  auto n = node_of_kind<TextNode>(kind);
  n.text = std::move(text);
  return make(std::move(n));
}

Type number_node(TypeKind kind, int64_t number) {
  auto n = node_of_kind<NumberNode>(kind);
  n.number = number;
  return make(std::move(n));
}

Type list_node(TypeKind kind, TypeList items) {
  auto n = node_of_kind<ListNode>(kind);
  n.items = std::move(items);
  return make(std::move(n));
}

// One shared node per plain kind, placed at the index of its enum value. TypeNode has no Type
// member, so filling the list does not call the default constructor of Type, which would enter
// this same initialization again.
const std::vector<Type>& plain_types() {
  static const std::vector<Type> types = [] {
    std::vector<Type> out;
    for (std::size_t i = 0; i < kPlainNames.size(); ++i)
      out.push_back(make(node_of_kind<TypeNode>(static_cast<TypeKind>(i))));
    return out;
  }();
  return types;
}

// Never has no entry in kPlainNames, so its single node is kept apart from the list.
const Type& never_type() {
  static const Type t = make(node_of_kind<TypeNode>(TypeKind::Never));
  return t;
}
}  // namespace

// A default Type is Null and shares its node, so it never lacks a node to read.
Type::Type() : Type(plain_types()[0]) {}

Type Type::plain(TypeKind kind) {
  if (kind == TypeKind::Never) return never_type();
  // at() throws for a kind beyond the plain ones, such as Array, instead of returning a node
  // without its parts.
  return plain_types().at(static_cast<std::size_t>(kind));
}

Type Type::string_literal(std::string text) { return text_node(TypeKind::StringLiteral, std::move(text)); }
Type Type::int_literal(int64_t value) { return number_node(TypeKind::IntLiteral, value); }

Type Type::array(Type element) { return wrap(TypeKind::Array, std::move(element)); }
Type Type::iterator(Type element) { return wrap(TypeKind::Iterator, std::move(element)); }
Type Type::shared(Type inner) { return wrap(TypeKind::Shared, std::move(inner)); }
Type Type::stream(Type element) { return wrap(TypeKind::Stream, std::move(element)); }
Type Type::promise(Type result) { return wrap(TypeKind::Promise, std::move(result)); }

Type Type::tuple(TypeList elements) { return list_node(TypeKind::Tuple, std::move(elements)); }
// Stores the members as given, with no flattening and no removal of duplicates.
Type Type::union_of(TypeList members) { return list_node(TypeKind::Union, std::move(members)); }

// `declared` and `sealed` sit in the common base and can be set on any kind; fields and name
// belong to the record node.
Type Type::record(RecordFields fields, std::optional<std::string> name, bool declared, bool sealed) {
  auto n = node_of_kind<RecordNode>(TypeKind::Record);
  n.fields = std::move(fields);
  n.name.set(std::move(name));
  n.declared = declared;
  n.sealed = sealed;
  return make(std::move(n));
}

Type Type::map(Type key, Type value, std::optional<std::string> name) {
  auto n = node_of_kind<MapNode>(TypeKind::Map);
  n.key = std::move(key);
  n.value = std::move(value);
  n.name.set(std::move(name));
  return make(std::move(n));
}

// `required` is stored as given and counts from the front: with 3 parameters and required = 2,
// only the last one is optional.
Type Type::function(TypeList params, Type ret, TypeParamIds type_params, uint32_t required) {
  auto n = node_of_kind<FunctionNode>(TypeKind::Function);
  n.params = std::move(params);
  n.ret = std::move(ret);
  n.type_params.set(std::move(type_params));
  n.required = required;
  return make(std::move(n));
}

Type Type::opaque(std::string name) { return text_node(TypeKind::Opaque, std::move(name)); }
// The id is widened to the signed 64-bit number, so var_id can cast it back without loss.
Type Type::type_var(uint32_t id) { return number_node(TypeKind::TypeVar, id); }
Type Type::alias(std::string name) { return text_node(TypeKind::Alias, std::move(name)); }

bool Type::is_any_val() const { return kind() == TypeKind::TypeVar && number_of(node_of(*this)) == kAnyValId; }
const std::string& Type::text() const { return text_of(node_of(*this)); }
// The kind is tested first because a type variable's id sits in the same field and would otherwise
// be read as a value.
int64_t Type::int_value() const { return kind() == TypeKind::IntLiteral ? number_of(node_of(*this)) : 0; }
uint32_t Type::var_id() const {
  return kind() == TypeKind::TypeVar ? static_cast<uint32_t>(number_of(node_of(*this))) : 0;
}
// inner, key and ret all read part 0. On a map inner() gives the key and on a function the result,
// so callers check the kind first; a type without parts gives Null.
const Type& Type::inner() const { return part_of(node_of(*this), 0); }
const RecordFields& Type::fields() const { return fields_of(node_of(*this)); }
const std::optional<std::string>& Type::name() const { return name_of(node_of(*this)); }
bool Type::declared() const { return node_->declared; }
bool Type::sealed() const { return node_->sealed; }
const Type& Type::key() const { return part_of(node_of(*this), 0); }
// Only a map has a second part; for every other kind this is Null.
const Type& Type::value() const { return part_of(node_of(*this), 1); }
const Type& Type::ret() const { return part_of(node_of(*this), 0); }
const TypeParamIds& Type::type_params() const {
  return kind() == TypeKind::Function ? as<FunctionNode>(*this).type_params.get() : none<TypeParamIds>();
}
uint32_t Type::required() const { return kind() == TypeKind::Function ? as<FunctionNode>(*this).required : 0; }
const std::string& Type::str() const {
  // The first call renders and later ones return the same string. The reference lasts as long as
  // the node, not as long as this handle.
  return node_of(*this).display.get([this] { return render(node_of(*this)); });
}

const TypeList& Type::items() const { return items_of(node_of(*this)); }

namespace {

// Compares position by position, so the union A | B is not equal to B | A.
bool items_eq(const TypeList& a, const TypeList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!a[i].eq(b[i])) return false;
  return true;
}

// Looks fields up by name, so the order of writing does not matter: { "a": Int32, "b": String }
// equals the same two fields reversed.
bool fields_eq(const RecordFields& a, const RecordFields& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [name, type] : a) {
    const Type* other = b.find(name);
    if (!other || !type.eq(*other)) return false;
  }
  return true;
}

bool functions_eq(const FunctionNode& a, const FunctionNode& b) {
  // The bound type parameters are left out of the comparison; parameters, result and the required
  // count decide.
  return a.required == b.required && items_eq(a.params, b.params) && a.ret.eq(b.ret);
}

}  // namespace

// Structural equality. Names of records and maps and the declared and sealed flags are not
// compared, so two types may be equal and still print differently. An alias equals only an alias
// of the same name, since nothing is expanded here.
bool Type::eq(const Type& other) const {
  const TypeNode& a = node_of(*this);
  const TypeNode& b = node_of(other);
  // Handles that share a node are settled at once, without walking the parts; the plain kinds
  // always take this path when both come from Type::plain.
  if (&a == &b) return true;
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case TypeKind::StringLiteral:
    case TypeKind::Opaque:
    case TypeKind::Alias: return text_of(a) == text_of(b);
    case TypeKind::IntLiteral:
    case TypeKind::TypeVar: return number_of(a) == number_of(b);
    case TypeKind::Record: return fields_eq(fields_of(a), fields_of(b));
    case TypeKind::Function: return functions_eq(as<FunctionNode>(a), as<FunctionNode>(b));
    case TypeKind::Tuple:
    case TypeKind::Union: return items_eq(items_of(a), items_of(b));
    case TypeKind::Map:
      return as<MapNode>(a).key.eq(as<MapNode>(b).key) && as<MapNode>(a).value.eq(as<MapNode>(b).value);
    case TypeKind::Array:
    case TypeKind::Iterator:
    case TypeKind::Shared:
    case TypeKind::Stream:
    case TypeKind::Promise: return as<WrapNode>(a).inner.eq(as<WrapNode>(b).inner);
    // A kind without parts is equal as soon as the kinds agree.
    default: return true;
  }
}

// Returns a new node and leaves this one as it is, so other holders of the type keep the old flag.
Type Type::with_declared(bool declared) const {
  return copy_edited(*this, [&](TypeNode& n) { n.declared = declared; });
}

Type Type::with_sealed(bool sealed) const {
  return copy_edited(*this, [&](TypeNode& n) { n.sealed = sealed; });
}

// Only a function binds type parameters; any other node is copied unchanged.
Type Type::with_type_params(TypeParamIds ids) const {
  // The lambda is compiled for every node struct, and only FunctionNode has this member, so the
  // choice must be made at compile time.
  return copy_edited(*this, [&](auto& n) {
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(n)>, FunctionNode>) n.type_params.set(std::move(ids));
  });
}

std::ostream& operator<<(std::ostream& out, const Type& type) { return out << type.str(); }

Type function_type(TypeList params, Type ret) {
  // Counted before `params` is moved from; every parameter is required.
  auto count = static_cast<uint32_t>(params.size());
  return Type::function(std::move(params), std::move(ret), std::nullopt, count);
}

Type with_type_name(Type type, const std::string& name) {
  // Only records and maps carry a name; any other type comes back as the same node, without a
  // copy.
  if (!type.is(TypeKind::Record) && !type.is(TypeKind::Map)) return type;
  return copy_edited(type, [&](auto& n) {
    using N = std::remove_cvref_t<decltype(n)>;
    if constexpr (std::is_same_v<N, RecordNode> || std::is_same_v<N, MapNode>) n.name.set(name);
  });
}

// An unnamed record with two String fields. Equality ignores names, so any record with just these
// fields equals it.
Type error_type() {
  RecordFields fields;
  fields.insert_or_assign("type", Type::string());
  fields.insert_or_assign("message", Type::string());
  return Type::record(std::move(fields));
}

// Width in bits. Int64, UInt64 and Float64 fall under the default together with every kind that is
// not numeric, so callers test for a numeric type first where that matters.
unsigned numeric_width(TypeKind kind) {
  switch (kind) {
    case TypeKind::Int8:
    case TypeKind::UInt8: return 8;
    case TypeKind::Int16:
    case TypeKind::UInt16: return 16;
    case TypeKind::Int32:
    case TypeKind::UInt32:
    case TypeKind::Float32: return 32;
    default: return 64;
  }
}

}  // namespace kiv::check
