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

// The numbering is fixed; the names are printed in type-checker messages.
enum class BinOp : uint8_t {
  Add, Sub, Mul, Div, Mod, Eq, NotEq, Lt, LtEq, Gt, GtEq, And, Or, BAnd, BOr, BXor, Shl, Shr,
};
enum class UnaryOp : uint8_t { BitNot, Not };

std::string_view bin_op_name(BinOp op);     // "Add"
std::string_view bin_op_source(BinOp op);   // "+"
std::string_view unary_op_name(UnaryOp op); // "BitNot"

// ---- Type expressions -----------------------------------------------------

struct TypeRecordField {
  Name key;
  TypeExpr* ty = nullptr;
};

struct TypeExpr : NodeAccess<TypeExpr> {
  struct Named { Name name; Span span; };
  struct Generic { Name name; List<TypeExpr*> args; Span span; };
  struct Array { TypeExpr* element = nullptr; Span span; };
  struct Tuple { List<TypeExpr*> elements; Span span; };
  struct Union { List<TypeExpr*> members; Span span; };
  struct Intersection { List<TypeExpr*> members; Span span; };
  struct Function { List<TypeExpr*> params; TypeExpr* result = nullptr; Span span; };
  struct Record { List<TypeRecordField> fields; Span span; };
  struct IndexSignature { TypeExpr* key = nullptr; TypeExpr* value = nullptr; Span span; };
  struct StringLiteral { Name text; Span span; };
  struct IntLiteral { int64_t value = 0; Span span; };
  struct KeyOf { TypeExpr* operand = nullptr; Span span; };
  struct IndexedAccess { TypeExpr* object = nullptr; TypeExpr* index = nullptr; Span span; };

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
  struct Binding { Name name; Span span; };
  struct TypeName { Name name; Span span; };
  struct Literal { Expr* value = nullptr; };  // no span of its own
  struct Record { List<ObjectPatternField> fields; OptName rest; Span span; };
  struct Array { List<Pattern*> elements; OptName rest; Span span; };
  struct Wildcard { Span span; };

  using Node = std::variant<Stored<Binding>, Stored<TypeName>, Stored<Literal>, Stored<Record>,
                            Stored<Array>, Stored<Wildcard>>;
  Node node;

  // The pattern's own span; a Literal answers with its value's anchor span.
  Span span() const;
};

// ---- Expressions --------------------------------------------------------------

struct StringPart {
  enum class Kind : uint8_t { Literal, Expr };
  Kind kind = Kind::Literal;
  Name text;                  // Literal: decoded, never empty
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
  TypeExpr* ty = nullptr;          // optional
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
  Span span;
};

struct Expr : NodeAccess<Expr> {
  // `negative`: written with a leading minus, which the lexer folds into the literal.
  struct IntLit { int64_t value = 0; std::optional<NumSuffix> suffix; Span span; bool negative = false; };
  struct FloatLit { double value = 0; std::optional<NumSuffix> suffix; Span span; };
  struct StringLit { Name value; Span span; };
  struct BoolLit { bool value = false; Span span; };
  struct NullLit { Span span; };
  struct Ident { Name name; Span span; };
  struct InterpString { List<StringPart> parts; Span span; };
  // The operator last, so the node keeps to the small size.
  struct Binary { Expr* left = nullptr; Expr* right = nullptr; Span span; BinOp op = BinOp::Add; };
  struct Coalesce { Expr* left = nullptr; Expr* right = nullptr; Span span; };
  struct Unary { UnaryOp op = UnaryOp::Not; Expr* operand = nullptr; Span span; };
  struct Call {
    Expr* callee = nullptr;
    List<Expr> args;
    bool trailing_comma = false;
    Span span;
    Span full_span;
  };
  struct Member {
    Expr* object = nullptr;
    Name name;
    OptList<Expr> args;  // present for a method call
    bool trailing_comma = false;
    Span name_span;
    Span span;
    Span full_span;
  };
  struct Index { Expr* object = nullptr; Expr* index = nullptr; Span span; Span full_span; };
  struct If {
    Expr* condition = nullptr;
    Expr* then_branch = nullptr;
    Expr* else_branch = nullptr;  // a NullLit at the `if` when the source has no else
    Span span;
    Span full_span;
  };
  struct Match { Expr* subject = nullptr; List<MatchArm> arms; Span span; Span full_span; };
  struct Block { List<Stmt> stmts; Expr* result = nullptr; Span span; Span full_span; };
  struct Lambda {
    List<Name> type_params;
    List<Param> params;
    TypeExpr* return_type = nullptr;  // optional
    Expr* body = nullptr;
    Span span;
    Span full_span;
  };
  struct Object { List<ObjectField> fields; Span span; Span full_span; };
  struct Array { List<ArrayElement> elements; Span span; Span full_span; };
  struct Assign { Name name; Expr* value = nullptr; Span span; };
  struct IndexAssign {
    Expr* object = nullptr;
    Expr* index = nullptr;
    Expr* value = nullptr;
    Span span;
    Span full_span;
  };
  struct Is { Expr* value = nullptr; Pattern* pattern = nullptr; Span span; };
  struct Has { Expr* value = nullptr; Pattern* pattern = nullptr; Span span; };
  struct Tuple { List<Expr> elements; Span span; };

  // Alternative indices are the kind numbers 0 to 23.
  using Node = std::variant<Stored<IntLit>, Stored<FloatLit>, Stored<StringLit>, Stored<BoolLit>,
                            Stored<NullLit>, Stored<Ident>, Stored<InterpString>, Stored<Binary>,
                            Stored<Coalesce>, Stored<Unary>, Stored<Call>, Stored<Member>,
                            Stored<Index>, Stored<If>, Stored<Match>, Stored<Block>, Stored<Lambda>,
                            Stored<Object>, Stored<Array>, Stored<Assign>, Stored<IndexAssign>,
                            Stored<Is>, Stored<Has>, Stored<Tuple>>;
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
  Span span;
};

struct Stmt : NodeAccess<Stmt> {
  struct Val {
    Pattern* pattern = nullptr;
    TypeExpr* ty = nullptr;  // optional
    parse::Expr* value = nullptr;
    bool exported = false;
    Span span;
  };
  struct Var {
    Name name;
    Span name_span;
    TypeExpr* ty = nullptr;  // optional
    parse::Expr* value = nullptr;
    bool exported = false;
    Span span;
  };
  struct TypeDecl {
    Name name;
    List<Name> type_params;
    TypeExpr* ty = nullptr;
    bool exported = false;
    Span span;
  };
  struct Import { List<ImportBinding> bindings; Name path; Span span; };
  struct ForeignImport { Name library; List<ForeignBinding> bindings; Span span; };
  struct Replace { Name name; parse::Expr* value = nullptr; Span span; };
  // An expression used as a statement.
  struct ExprStmt { parse::Expr* expr = nullptr; };

  using Node = std::variant<Stored<Val>, Stored<Var>, Stored<TypeDecl>, Stored<Import>,
                            Stored<ForeignImport>, Stored<Replace>, Stored<ExprStmt>>;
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
