#pragma once

// The checker's one representation of a Kiv type. A Type is a handle to an
// immutable node shared by pointer, so copying a Type is cheap; the text form
// is computed once, when it is first asked for.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <sys/single_threaded.h>
#include <utility>
#include <vector>

#include "kiv/check/ordered_map.hpp"

namespace kiv::check {

// The order is fixed: Int8..Float64 form one contiguous numeric run.
enum class TypeKind : uint8_t {
  Null,
  Boolean,
  Int8,
  Int16,
  Int32,
  Int64,
  UInt8,
  UInt16,
  UInt32,
  UInt64,
  Float32,
  Float64,
  String,
  StringLiteral,
  IntLiteral,
  Array,
  Tuple,
  Record,
  Map,
  Union,
  Function,
  Iterator,
  Shared,
  Stream,
  Promise,
  Opaque,
  TypeVar,
  Never,
  Alias,
};

// Type-variable ids. Inference variables count up from 0 (Env::next_type_var);
// the built-in signatures use the fixed ids 9000 and 9001; type parameters of
// declared generic functions and `Number` annotations start at
// kFirstUserGenericId so they can never be mistaken for a built-in's variable.
inline constexpr uint32_t kAnyValId = 0xFFFFFFFFu;
inline constexpr uint32_t kFirstBuiltinVarId = 9000;
// Assignability and index signatures treat ids from here up as generic parameters.
inline constexpr uint32_t kFirstGenericParamId = 9001;
inline constexpr uint32_t kFirstUserGenericId = 10000;

class Type;
struct TypeFactory;

// What every node begins with, so that a handle reads it without a call: the
// count of handles sharing the node and its kind. Nodes are shared between
// threads, so the count is atomic; a copied node is a new node with one handle.
struct TypeNodeBase {
  class HandleCount {
   public:
    HandleCount() = default;
    HandleCount(const HandleCount&) {}
    HandleCount& operator=(const HandleCount&) = delete;

    // A process that has never started a second thread needs no locked
    // instruction, as with the standard shared pointer.
    void add() const {
      if (__libc_single_threaded) count_.store(count_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      else count_.fetch_add(1, std::memory_order_relaxed);
    }
    // True when the handle dropped was the last one.
    bool drop() const {
      if (!__libc_single_threaded) return count_.fetch_sub(1, std::memory_order_acq_rel) == 1;
      uint32_t left = count_.load(std::memory_order_relaxed) - 1;
      count_.store(left, std::memory_order_relaxed);
      return left == 0;
    }

   private:
    mutable std::atomic<uint32_t> count_{1};
  };

  HandleCount handles;
  TypeKind kind = TypeKind::Null;
  bool declared = false;
  bool sealed = false;
};

using TypeList = std::vector<Type>;
using RecordFields = OrderedMap<Type>;
using TypeParamIds = std::optional<std::vector<uint32_t>>;

class Type {
 public:
  Type();  // Null
  Type(const Type& other) noexcept : node_(other.node_) { retain(); }
  Type(Type&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
  Type& operator=(const Type& other) noexcept {
    Type copy(other);
    std::swap(node_, copy.node_);
    return *this;
  }
  // The old node is let go of now, not left with `other`.
  Type& operator=(Type&& other) noexcept {
    Type taken(std::move(other));
    std::swap(node_, taken.node_);
    return *this;
  }
  ~Type() { release(); }

  // ---- construction ----
  static Type plain(TypeKind kind);  // payload-free kinds only
  static Type null() { return plain(TypeKind::Null); }
  static Type boolean() { return plain(TypeKind::Boolean); }
  static Type int8() { return plain(TypeKind::Int8); }
  static Type int16() { return plain(TypeKind::Int16); }
  static Type int32() { return plain(TypeKind::Int32); }
  static Type int64() { return plain(TypeKind::Int64); }
  static Type uint8() { return plain(TypeKind::UInt8); }
  static Type uint16() { return plain(TypeKind::UInt16); }
  static Type uint32() { return plain(TypeKind::UInt32); }
  static Type uint64() { return plain(TypeKind::UInt64); }
  static Type float32() { return plain(TypeKind::Float32); }
  static Type float64() { return plain(TypeKind::Float64); }
  static Type string() { return plain(TypeKind::String); }
  static Type never() { return plain(TypeKind::Never); }
  static Type string_literal(std::string text);
  static Type int_literal(int64_t value);
  static Type array(Type element);
  static Type tuple(TypeList elements);
  static Type record(RecordFields fields, std::optional<std::string> name = std::nullopt, bool declared = false,
                     bool sealed = false);
  static Type map(Type key, Type value, std::optional<std::string> name = std::nullopt);
  // A union exactly as given; make_union builds the normal form.
  static Type union_of(TypeList members);
  static Type function(TypeList params, Type ret, TypeParamIds type_params, uint32_t required);
  static Type iterator(Type element);
  static Type shared(Type inner);
  static Type stream(Type element);
  static Type promise(Type result);
  static Type opaque(std::string name);
  static Type type_var(uint32_t id);
  static Type any_val() { return type_var(kAnyValId); }
  static Type alias(std::string name);

  // ---- inspection ----
  TypeKind kind() const { return node_->kind; }
  bool is(TypeKind k) const { return kind() == k; }
  bool is_numeric() const { return kind() >= TypeKind::Int8 && kind() <= TypeKind::Float64; }
  bool is_integer() const { return kind() >= TypeKind::Int8 && kind() <= TypeKind::UInt64; }
  bool is_signed_integer() const { return kind() >= TypeKind::Int8 && kind() <= TypeKind::Int64; }
  bool is_unsigned_integer() const { return kind() >= TypeKind::UInt8 && kind() <= TypeKind::UInt64; }
  bool is_float() const { return kind() == TypeKind::Float32 || kind() == TypeKind::Float64; }
  bool is_any_val() const;

  // StringLiteral text; Opaque and Alias name.
  const std::string& text() const;
  int64_t int_value() const;
  uint32_t var_id() const;
  // Element of Array/Iterator/Stream, inner of Shared, result of Promise.
  const Type& inner() const;
  // Tuple elements, Union members, Function parameters.
  const TypeList& items() const;
  const RecordFields& fields() const;
  const std::optional<std::string>& name() const;  // Record, Map
  bool declared() const;
  bool sealed() const;
  const Type& key() const;    // Map
  const Type& value() const;  // Map
  const Type& ret() const;    // Function
  const TypeParamIds& type_params() const;
  uint32_t required() const;

  // The text form used by every message, hover and typed span.
  const std::string& str() const;

  // Structural equality: record field order, names and flags do not count;
  // union member order does.
  bool eq(const Type& other) const;
  friend bool operator==(const Type& a, const Type& b) { return a.eq(b); }

  // Copies with one flag or payload changed.
  Type with_declared(bool declared) const;
  Type with_sealed(bool sealed) const;
  Type with_type_params(TypeParamIds ids) const;

  // The node's identity: two handles share a node when these are equal.
  const TypeNodeBase* node() const { return node_; }

 private:
  friend struct TypeFactory;
  // Takes over the node's first handle.
  explicit Type(const TypeNodeBase* node) : node_(node) {}
  void retain() const {
    if (node_) node_->handles.add();
  }
  void release() {
    if (node_ && node_->handles.drop()) destroy(node_);
    node_ = nullptr;
  }
  static void destroy(const TypeNodeBase* node);

  // The node counts its handles itself: a handle is one pointer, and a node
  // needs no separate control block.
  const TypeNodeBase* node_;
};

std::ostream& operator<<(std::ostream& out, const Type& type);

// A Function of the given parameters and result, all required, binding no variables.
Type function_type(TypeList params, Type ret);

// A Record or Map named `name`; any other type unchanged.
Type with_type_name(Type type, const std::string& name);

// The built-in Error record: { "type": String, "message": String }.
Type error_type();

// Width in bits of a numeric kind (Float32 32, Float64 64).
unsigned numeric_width(TypeKind kind);

// A declaration's type-parameter names, immutable once made. A program's
// declarations mostly share a few lists (<T>, <K, V>), so a copy shares the
// one list, and a checker can hand the same list to every declaration that
// writes it.
class TypeParamNames {
 public:
  TypeParamNames() = default;
  TypeParamNames(std::vector<std::string> names)
      : names_(names.empty() ? nullptr : std::make_shared<const std::vector<std::string>>(std::move(names))) {}
  TypeParamNames(std::initializer_list<std::string> names) : TypeParamNames(std::vector<std::string>(names)) {}

  const std::vector<std::string>& names() const {
    static const std::vector<std::string> kNone;
    return names_ ? *names_ : kNone;
  }
  std::size_t size() const { return names().size(); }
  bool empty() const { return !names_; }
  const std::string& operator[](std::size_t i) const { return names()[i]; }
  auto begin() const { return names().begin(); }
  auto end() const { return names().end(); }

 private:
  std::shared_ptr<const std::vector<std::string>> names_;
};

// A declared type: its parameter names (empty for a type parameter) and body.
struct TypeDeclEntry {
  TypeParamNames type_params;
  Type ty;
};

}  // namespace kiv::check
