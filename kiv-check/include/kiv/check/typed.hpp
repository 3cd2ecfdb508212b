/*
 * Represents a checked program as a tree of variants: each statement, expression or pattern holds
 * one struct out of its Node variant, and readers pick it out with as<T>(). Statements own
 * expressions, expressions own child expressions, patterns and match arms, and blocks own
 * statements again, so a walk over the tree recurses through all of them. Child nodes sit in a Box
 * or a vector, and copying a node therefore copies everything below it, while the Type handles
 * inside go on sharing their nodes. Uses of a name are tied to its binding by a numeric id rather
 * than a pointer, so a copied tree needs no patching.
 */
#pragma once

// The typed tree of a checked program: typed expressions, statements and
// patterns, and the typed spans the language server reads.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kiv/check/types.hpp"
#include "kiv/common/span.hpp"
#include "kiv/parse/syntax.hpp"

namespace kiv::check {

// An owned child node; copying a Box copies the node.
template <class T>
class Box {
 public:
  // There is no default constructor, so a Box starts out with a node. Being moved from leaves it
  // empty; it may then be assigned to or destroyed, but not dereferenced or copied.
  Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit by design
  Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    // The copy is complete before the old node is released, so a Box can be assigned from a child
    // inside the very node it replaces.
    if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;

  T& operator*() { return *ptr_; }
  // Constness carries through to the child, which a bare unique_ptr would not do: a const tree is
  // read-only at every depth.
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }

 private:
  std::unique_ptr<T> ptr_;
};

// What hover, definition and inlay hints read: a type's text at a source range.
struct TypedSpan {
  std::string text;
  Span span;
  std::optional<Span> decl_span;

  // Compares the text and both spans, so the same type text at two source ranges gives two
  // different values.
  friend bool operator==(const TypedSpan&, const TypedSpan&) = default;
};

// An outer binding that a function or lambda body reaches.
struct Capture {
  std::string name;
  Type ty;
  uint64_t id = 0;
  uint8_t mutable_ = 0;
};

// Box and std::vector can name these types while they are incomplete, but a member held by value
// or directly in std::optional needs the full definition. That fixes the order below: TypedPattern
// comes before TypedMatchArm, and TypedExpr before TypedStmt.
struct TypedExpr;
struct TypedStmt;
struct TypedPattern;

struct TypedStringPart {
  std::variant<std::string, Box<TypedExpr>> part;  // literal text, or an embedded expression
};

struct TypedParam {
  std::string name;
  Type ty;
  uint64_t binding_id = 0;
  std::optional<Box<TypedExpr>> default_value;
};

enum class TypedArmHead : uint64_t { Is = 0, Has = 1, Else = 2 };

// The two optionals are independent, and the struct itself does not stop both from being set or
// both from being absent, so a reader has to test each.
struct TypedRecordPatternField {
  uint64_t binds = 0;
  uint64_t binding_id = 0;
  std::string name;
  Type ty;
  std::optional<Box<TypedExpr>> value;
  // A record or array pattern written as the field's sub-pattern (its names are bound).
  std::optional<Box<TypedPattern>> nested = std::nullopt;
};

struct TypedPattern {
  struct TypeTest {
    Type ty;
    Span span;
  };
  struct RecordTypeTest {
    std::vector<std::pair<std::string, Type>> named_types;
    Type ty;
    Span span;
  };
  // The one pattern kind without a span of its own; its position has to be read from the value
  // expression.
  struct Literal {
    Box<TypedExpr> value;
  };
  struct Record {
    uint64_t has_rest = 0;
    uint64_t rest_binding_id = 0;
    std::vector<TypedRecordPatternField> fields;
    Span span;
  };
  struct Array {
    uint64_t has_rest = 0;
    uint64_t rest_binding_id = 0;
    std::vector<TypedPattern> elements;
    Span span;
  };
  struct Binding {
    Type ty;
    uint64_t binding_id = 0;
    Span span;
  };
  struct Wildcard {
    Span span;
  };

  using Node = std::variant<TypeTest, RecordTypeTest, Literal, Record, Array, Binding, Wildcard>;
  Node node;

  // Gives null when the pattern is of another kind. The pointer leads into this node, so it dies
  // with the node or when another kind is assigned to it.
  template <class T>
  const T* as() const {
    return std::get_if<T>(&node);
  }
  template <class T>
  T* as() {
    return std::get_if<T>(&node);
  }
};

// The default head, Else, agrees with the default empty pattern; setting Is or Has means filling
// in the pattern too. The body has no default, so an arm cannot be built without one.
struct TypedMatchArm {
  TypedArmHead head = TypedArmHead::Else;
  std::optional<TypedPattern> pattern;  // absent for an else arm
  Box<TypedExpr> body;
  std::optional<Box<TypedExpr>> guard;
  Span span;
};

struct TypedExpr {
  struct IntLit {
    Type ty;
    // Held as a signed 64-bit number whatever the literal's type, so width and signedness must be
    // taken from ty.
    int64_t value = 0;
    Span span;
  };
  struct FloatLit {
    Type ty;
    double value = 0;
    Span span;
  };
  struct StringLit {
    std::string value;
    Type ty;
    Span span;
  };
  // BoolLit, NullLit, InterpString, Is and Has store no type, so code that needs the type of an
  // arbitrary expression should call ty() rather than look for a field.
  struct BoolLit {
    Span span;
    bool value = false;
  };
  struct NullLit {
    Span span;
  };
  struct Ident {
    Type ty;
    uint64_t binding_id = 0;
    Span span;
  };
  struct Assign {
    Type ty;
    Box<TypedExpr> value;
    uint64_t binding_id = 0;
    Span span;
  };
  struct Binary {
    Type ty;
    Box<TypedExpr> left;
    Box<TypedExpr> right;
    Span span;
    parse::BinOp op;
  };
  struct Unary {
    Type ty;
    Box<TypedExpr> operand;
    Span span;
    parse::UnaryOp op;
  };
  // A numeric value converted to the expected numeric type.
  struct Convert {
    Type from;
    Type ty;
    Box<TypedExpr> inner;
    Span span;
  };
  struct Call {
    std::vector<TypedExpr> args;
    Type ty;
    Box<TypedExpr> callee;
    Span span;
    bool tail_self_call = false;
    bool trailing_comma = false;
  };
  struct If {
    Type ty;
    Box<TypedExpr> cond;
    Box<TypedExpr> then_branch;
    // Not optional: whoever builds an If must supply an expression here even when the source has
    // no else.
    Box<TypedExpr> else_branch;
    Span span;
  };
  struct FromJson {
    std::vector<std::pair<std::string, Type>> fields;
    Type target;
    Type ty;
    Box<TypedExpr> arg;
    Span span;
  };
  struct Match {
    std::vector<TypedMatchArm> arms;
    Type ty;
    Box<TypedExpr> subject;
    Span span;
  };
  // The result is required as well, so a block that ends in a statement still needs some
  // expression in that place.
  struct Block {
    std::vector<TypedStmt> stmts;
    Type ty;
    Box<TypedExpr> result;
    Span span;
  };
  // The function type is not stored whole; its pieces are the parameter types and ret.
  struct Lambda {
    std::vector<TypedParam> params;
    std::vector<Capture> captures;
    std::optional<std::string> name;
    Type ret;
    Box<TypedExpr> body;
    Span span;
    uint32_t generic_id = 0;  // 0: none
  };
  // Fields, spreads and entries are kept in three separate lists, so the node does not record how
  // they were interleaved in the source.
  struct Object {
    std::vector<std::pair<std::string, TypedExpr>> fields;
    std::vector<TypedExpr> spreads;
    std::vector<std::pair<TypedExpr, TypedExpr>> entries;
    Type ty;
    Span span;
  };
  struct Array {
    std::vector<TypedExpr> elements;
    std::vector<std::pair<uint64_t, TypedExpr>> spreads;
    Type ty;
    Span span;
  };
  struct Index {
    Type ty;
    Box<TypedExpr> object;
    Box<TypedExpr> index;
    Span span;
  };
  struct IndexAssign {
    Type ty;
    Box<TypedExpr> object;
    Box<TypedExpr> index;
    Box<TypedExpr> value;
    Span span;
  };
  struct InterpString {
    std::vector<TypedStringPart> parts;
    Span span;
  };
  struct Is {
    Box<TypedPattern> pattern;
    Box<TypedExpr> operand;
    Span span;
  };
  struct Has {
    Box<TypedPattern> pattern;
    Box<TypedExpr> operand;
    Span span;
  };

  using Node =
      std::variant<IntLit, FloatLit, StringLit, BoolLit, NullLit, Ident, Assign, Binary, Unary, Convert, Call, If,
                   FromJson, Match, Block, Lambda, Object, Array, Index, IndexAssign, InterpString, Is, Has>;
  Node node;

  // The constraint keeps this template from competing with the copy and move constructors.
  // Declaring it also removes the default constructor, so an expression has a definite kind from
  // the start.
  template <class T>
  requires(!std::is_same_v<std::decay_t<T>, TypedExpr>) TypedExpr(T kind)
      : node(std::move(kind)) {}  // NOLINT: implicit by design

  // A copy of the expression's type.
  Type ty() const;
  Span span() const;
  // Looks at the outermost node only: an integer literal wrapped in a Convert answers false for
  // IntLit and true for Convert.
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(node);
  }
  template <class T>
  const T* as() const {
    return std::get_if<T>(&node);
  }
  template <class T>
  T* as() {
    return std::get_if<T>(&node);
  }
};

// ---- calls and expressions (check-6) ----
// The binding id of a typed node that stands in for a kind with no rule yet; no binding ever has it.
inline constexpr uint64_t kPlaceholderBindingId = UINT64_MAX;

struct TypedImportName {
  std::string name;  // the exported name, not the local alias
  std::optional<std::string> link_name;
  Type ty;
  uint64_t binding_id = 0;
};

struct TypedForeignBinding {
  std::string name;
  Type ty;
  uint64_t binding_id = 0;
  // False until set, so a binding counts as not legal unless the code that builds it says
  // otherwise.
  bool ffi_legal = false;
};

struct DestructuredField {
  std::string key;
  uint64_t binding_id = 0;
  Type ty;
};

struct DestructuredElement {
  // The position is stored explicitly, so it need not match the entry's place in the list.
  uint64_t index = 0;
  uint64_t binding_id = 0;
  Type ty;
};

struct TypedStmt {
  struct Val {
    // A Val may have no name, unlike a Var, so code that reports names must handle the empty case.
    std::optional<std::string> name;
    TypedExpr value;
    Type ty;
    uint64_t binding_id = 0;
    Span span;
  };
  struct Var {
    std::string name;
    TypedExpr value;
    Type ty;
    uint64_t binding_id = 0;
    Span span;
  };
  struct Import {
    std::string path;
    std::vector<TypedImportName> names;
    Span span;
  };
  struct ForeignImport {
    std::string library;
    std::vector<TypedForeignBinding> bindings;
    Span span;
  };
  struct ObjectDestructure {
    bool has_rest = false;
    uint64_t rest_binding_id = 0;
    std::vector<DestructuredField> fields;
    TypedExpr value;
    Type value_ty;
    uint64_t temp_binding_id = 0;
    Span span;
  };
  struct ArrayDestructure {
    std::vector<DestructuredElement> elements;
    TypedExpr value;
    Type element_ty;
    uint64_t rest_binding_id = 0;
    // There is no has_rest flag here as there is in ObjectDestructure; this is the member that can
    // be absent.
    std::optional<Type> rest_ty;
    uint64_t temp_binding_id = 0;
    Span span;
  };
  struct Expr {
    TypedExpr expr;
  };

  using Node = std::variant<Val, Var, Import, ForeignImport, ObjectDestructure, ArrayDestructure, Expr>;
  Node node;

  template <class T>
  requires(!std::is_same_v<std::decay_t<T>, TypedStmt>) TypedStmt(T kind)
      : node(std::move(kind)) {}  // NOLINT: implicit by design

  template <class T>
  const T* as() const {
    return std::get_if<T>(&node);
  }
  template <class T>
  T* as() {
    return std::get_if<T>(&node);
  }
};

}  // namespace kiv::check
