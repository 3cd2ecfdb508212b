#pragma once

// The syntax tree. Nodes live in the Arena of their Program; children and the
// fields of large node kinds are arena pointers, lists are arena Lists, names
// are views into the Program's StringPool. The tree has no parent links and is
// only read once built.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "kiv/common/num_suffix.hpp"
#include "kiv/common/span.hpp"
#include "kiv/parse/arena.hpp"
#include "kiv/parse/boxed_variant.hpp"

namespace kiv::parse {

struct Expr;
struct Stmt;
struct TypeExpr;
struct Pattern;

using Name = std::string_view;
using OptName = std::optional<std::string_view>;

// A span as the tree keeps it. A Program is the tree of one text, so its nodes
// keep only the offsets, and the small node kinds fit in 24 bytes; they read
// back as Spans of file 0, the file of every parse.
struct NodeSpan {
  uint32_t start = 0;
  uint32_t end = 0;

  constexpr NodeSpan() = default;
  constexpr NodeSpan(Span span) : start(span.start), end(span.end) {}
  constexpr operator Span() const { return Span{0, start, end}; }

  friend constexpr bool operator==(NodeSpan, NodeSpan) = default;
  friend constexpr bool operator==(NodeSpan a, Span b) { return Span(a) == b; }
};

// The numbering is fixed; the names are printed in type-checker messages.
enum class BinOp : uint8_t {
  Add,
  Sub,
  Mul,
  Div,
  Mod,
  Eq,
  NotEq,
  Lt,
  LtEq,
  Gt,
  GtEq,
  And,
  Or,
  BAnd,
  BOr,
  BXor,
  Shl,
  Shr,
};
enum class UnaryOp : uint8_t { BitNot, Not };

std::string_view bin_op_name(BinOp op);      // "Add"
std::string_view bin_op_source(BinOp op);    // "+"
std::string_view unary_op_name(UnaryOp op);  // "BitNot"

// ---- Type expressions -----------------------------------------------------

struct TypeRecordField {
  Name key;
  TypeExpr* ty = nullptr;
};

struct TypeExpr : NodeAccess<TypeExpr> {
  struct Named {
    Name name;
    NodeSpan span;
  };
  struct Generic {
    Name name;
    List<TypeExpr*> args;
    NodeSpan span;
  };
  struct Array {
    TypeExpr* element = nullptr;
    NodeSpan span;
  };
  struct Tuple {
    List<TypeExpr*> elements;
    NodeSpan span;
  };
  struct Union {
    List<TypeExpr*> members;
    NodeSpan span;
  };
  struct Intersection {
    List<TypeExpr*> members;
    NodeSpan span;
  };
  struct Function {
    List<TypeExpr*> params;
    TypeExpr* result = nullptr;
    NodeSpan span;
  };
  struct Record {
    List<TypeRecordField> fields;
    NodeSpan span;
  };
  struct IndexSignature {
    TypeExpr* key = nullptr;
    TypeExpr* value = nullptr;
    NodeSpan span;
  };
  struct StringLiteral {
    Name text;
    NodeSpan span;
  };
  struct IntLiteral {
    int64_t value = 0;
    NodeSpan span;
  };
  struct KeyOf {
    TypeExpr* operand = nullptr;
    NodeSpan span;
  };
  struct IndexedAccess {
    TypeExpr* object = nullptr;
    TypeExpr* index = nullptr;
    NodeSpan span;
  };

  using Node = std::variant<Stored<Named>, Stored<Generic>, Stored<Array>, Stored<Tuple>, Stored<Union>,
                            Stored<Intersection>, Stored<Function>, Stored<Record>, Stored<IndexSignature>,
                            Stored<StringLiteral>, Stored<IntLiteral>, Stored<KeyOf>, Stored<IndexedAccess>>;
  Node node;

  Span span() const;
};

// ---- Patterns ---------------------------------------------------------------

struct ObjectPatternField {
  OptName key;
  Expr* value = nullptr;  // optional: the string literal the field must equal
  Pattern* pattern = nullptr;
};

struct Pattern : NodeAccess<Pattern> {
  struct Binding {
    Name name;
    NodeSpan span;
  };
  struct TypeName {
    Name name;
    NodeSpan span;
  };
  struct Literal {
    Expr* value = nullptr;
  };  // no span of its own
  struct Record {
    List<ObjectPatternField> fields;
    OptName rest;
    NodeSpan span;
  };
  struct Array {
    List<Pattern*> elements;
    OptName rest;
    NodeSpan span;
  };
  struct Wildcard {
    NodeSpan span;
  };

  using Node =
      std::variant<Stored<Binding>, Stored<TypeName>, Stored<Literal>, Stored<Record>, Stored<Array>, Stored<Wildcard>>;
  Node node;

  // The pattern's own span; a Literal answers with its value's anchor span.
  Span span() const;
};

// ---- Expressions --------------------------------------------------------------

struct StringPart {
  enum class Kind : uint8_t { Literal, Expr };
  Kind kind = Kind::Literal;
  Name text;                    // Literal: decoded, never empty
  parse::Expr* expr = nullptr;  // Expr: the hole's expression
};

struct ArrayElement {
  enum class Kind : uint8_t { Item, Spread };
  Kind kind = Kind::Item;
  parse::Expr* expr = nullptr;

  // The anchor span of the element's expression (not its full span).
  Span span() const;
};

struct ObjectField {
  enum class Kind : uint8_t { Field, Spread };
  Kind kind = Kind::Field;
  parse::Expr* key = nullptr;    // Field only
  parse::Expr* value = nullptr;  // Field: the value; Spread: the expression after `...`
};

struct Param {
  Pattern* pattern = nullptr;
  TypeExpr* ty = nullptr;                // optional
  parse::Expr* default_value = nullptr;  // optional
};

struct ArmHead {
  enum class Kind : uint8_t { Is, Has, Else };
  Kind kind = Kind::Else;
  Pattern* pattern = nullptr;  // Is and Has
};

struct MatchArm {
  ArmHead head;
  parse::Expr* guard = nullptr;  // optional
  parse::Expr* body = nullptr;
  NodeSpan span;
};

struct Expr : NodeAccess<Expr> {
  // `negative`: written with a leading minus, which the lexer folds into the literal.
  struct IntLit {
    int64_t value = 0;
    std::optional<NumSuffix> suffix;
    NodeSpan span;
    bool negative = false;
  };
  struct FloatLit {
    double value = 0;
    std::optional<NumSuffix> suffix;
    NodeSpan span;
  };
  struct StringLit {
    Name value;
    NodeSpan span;
  };
  struct BoolLit {
    bool value = false;
    NodeSpan span;
  };
  struct NullLit {
    NodeSpan span;
  };
  struct Ident {
    Name name;
    NodeSpan span;
  };
  struct InterpString {
    List<StringPart> parts;
    NodeSpan span;
  };
  // The operator's span as its start and width, so the node keeps to the small size.
  struct Binary {
    Expr* left = nullptr;
    Expr* right = nullptr;
    uint32_t op_start = 0;
    uint8_t op_width = 0;
    BinOp op = BinOp::Add;

    Binary() = default;
    Binary(Expr* left, Expr* right, Span op_span, BinOp op)
        : left(left),
          right(right),
          op_start(op_span.start),
          op_width(static_cast<uint8_t>(op_span.end - op_span.start)),
          op(op) {}
    Span span() const { return Span{0, op_start, op_start + op_width}; }
  };
  struct Coalesce {
    Expr* left = nullptr;
    Expr* right = nullptr;
    NodeSpan span;
  };
  struct Unary {
    UnaryOp op = UnaryOp::Not;
    Expr* operand = nullptr;
    NodeSpan span;
  };
  struct Call {
    Expr* callee = nullptr;
    List<Expr> args;
    bool trailing_comma = false;
    NodeSpan span;
    NodeSpan full_span;
  };
  struct Member {
    Expr* object = nullptr;
    Name name;
    OptList<Expr> args;  // present for a method call
    bool trailing_comma = false;
    NodeSpan name_span;
    NodeSpan span;
    NodeSpan full_span;
  };
  struct Index {
    Expr* object = nullptr;
    Expr* index = nullptr;
    NodeSpan span;
    NodeSpan full_span;
  };
  struct If {
    Expr* condition = nullptr;
    Expr* then_branch = nullptr;
    Expr* else_branch = nullptr;  // a NullLit at the `if` when the source has no else
    NodeSpan span;
    NodeSpan full_span;
  };
  struct Match {
    Expr* subject = nullptr;
    List<MatchArm> arms;
    NodeSpan span;
    NodeSpan full_span;
  };
  struct Block {
    List<Stmt> stmts;
    Expr* result = nullptr;
    NodeSpan span;
    NodeSpan full_span;
  };
  struct Lambda {
    List<Name> type_params;
    List<Param> params;
    TypeExpr* return_type = nullptr;  // optional
    Expr* body = nullptr;
    NodeSpan span;
    NodeSpan full_span;
  };
  struct Object {
    List<ObjectField> fields;
    NodeSpan span;
    NodeSpan full_span;
  };
  struct Array {
    List<ArrayElement> elements;
    NodeSpan span;
    NodeSpan full_span;
  };
  struct Assign {
    Name name;
    Expr* value = nullptr;
    NodeSpan span;
  };
  struct IndexAssign {
    Expr* object = nullptr;
    Expr* index = nullptr;
    Expr* value = nullptr;
    NodeSpan span;
    NodeSpan full_span;
  };
  struct Is {
    Expr* value = nullptr;
    Pattern* pattern = nullptr;
    NodeSpan span;
  };
  struct Has {
    Expr* value = nullptr;
    Pattern* pattern = nullptr;
    NodeSpan span;
  };
  struct Tuple {
    List<Expr> elements;
    NodeSpan span;
  };

  // Alternative indices are the kind numbers 0 to 23.
  using Node =
      std::variant<Stored<IntLit>, Stored<FloatLit>, Stored<StringLit>, Stored<BoolLit>, Stored<NullLit>, Stored<Ident>,
                   Stored<InterpString>, Stored<Binary>, Stored<Coalesce>, Stored<Unary>, Stored<Call>, Stored<Member>,
                   Stored<Index>, Stored<If>, Stored<Match>, Stored<Block>, Stored<Lambda>, Stored<Object>,
                   Stored<Array>, Stored<Assign>, Stored<IndexAssign>, Stored<Is>, Stored<Has>, Stored<Tuple>>;
  Node node;

  // The anchor span: the token that identifies the construct.
  Span span() const;
  // The whole construct for the ten compound kinds that keep one; the anchor otherwise.
  Span full_span() const;
  std::size_t kind_index() const { return node.index(); }
};

// ---- Statements -----------------------------------------------------------------

struct ImportBinding {
  Name name;
  OptName alias;
};

struct ForeignBinding {
  Name name;
  TypeExpr* ty = nullptr;
  NodeSpan span;
};

struct Stmt : NodeAccess<Stmt> {
  struct Val {
    Pattern* pattern = nullptr;
    TypeExpr* ty = nullptr;  // optional
    parse::Expr* value = nullptr;
    bool exported = false;
    NodeSpan span;
  };
  struct Var {
    Name name;
    NodeSpan name_span;
    TypeExpr* ty = nullptr;  // optional
    parse::Expr* value = nullptr;
    bool exported = false;
    NodeSpan span;
  };
  struct TypeDecl {
    Name name;
    List<Name> type_params;
    TypeExpr* ty = nullptr;
    bool exported = false;
    NodeSpan span;
  };
  struct Import {
    List<ImportBinding> bindings;
    Name path;
    NodeSpan span;
  };
  struct ForeignImport {
    Name library;
    List<ForeignBinding> bindings;
    NodeSpan span;
  };
  struct Replace {
    Name name;
    parse::Expr* value = nullptr;
    NodeSpan span;
  };
  // An expression used as a statement.
  struct ExprStmt {
    parse::Expr* expr = nullptr;
  };

  using Node = std::variant<Stored<Val>, Stored<Var>, Stored<TypeDecl>, Stored<Import>, Stored<ForeignImport>,
                            Stored<Replace>, Stored<ExprStmt>>;
  Node node;

  // The keyword for declarations and imports; an expression's anchor span.
  Span span() const;
};

static_assert(std::is_trivially_destructible_v<Expr>);
static_assert(sizeof(Expr) <= kInlineNodeBytes + 8, "expression nodes stay small");
static_assert(sizeof(Stmt) <= kInlineNodeBytes + 8);
static_assert(sizeof(TypeExpr) <= kInlineNodeBytes + 8);
static_assert(sizeof(Pattern) <= kInlineNodeBytes + 8);
static_assert(std::is_trivially_destructible_v<Stmt>);
static_assert(std::is_trivially_destructible_v<TypeExpr>);
static_assert(std::is_trivially_destructible_v<Pattern>);

}  // namespace kiv::parse
