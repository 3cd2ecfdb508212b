// Parsed templates: flat arenas of expressions and statements addressed by
// typed indices, plus the lexer's token stream they are built from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_doc.hpp"

namespace kiv::rt::tmpl {

// Nesting bounds: tags and expressions while parsing, template and macro
// calls while rendering, values while printing or comparing.
inline constexpr int kMaxParseDepth = 64;
inline constexpr int kMaxRenderDepth = 32;
inline constexpr int kMaxValueDepth = 128;

// A failure of one stage, with the engine's description.
struct TemplateError {
  std::string message;
};

enum class Tok : std::uint8_t { Text, VarBegin, VarEnd, BlockBegin, BlockEnd, Name, Int, Float, String, Op, End };

struct Token {
  Tok kind;
  std::uint32_t line;
  std::string text;  // Text: the data; Name/Op: the spelling; String: the decoded value; numbers: the digits
};

// Throws TemplateError on malformed tags.
std::vector<Token> lex_template(std::string_view source);

struct ExprId {
  std::uint32_t v;
};
struct StmtId {
  std::uint32_t v;
};
struct Span {
  std::uint32_t begin = 0, count = 0;
};

enum class ExprKind : std::uint8_t {
  Literal,  // lit
  Name,     // name
  Attr,     // a . name
  Item,     // a [ b ]
  List,     // args
  Dict,     // args: key, value pairs
  Unary,    // op a
  Binary,   // a op b
  Not,      // not a
  And,
  Or,
  Compare,  // a op b (== != < <= > >= in notin)
  Cond,     // a if b else c
  Filter,   // name, a = subject, args, kwargs
  Test,     // name, a = subject, args; negated by op "not"
  Call,     // a = callee, args, kwargs
};

struct Expr {
  Expr(ExprKind k, std::uint32_t l) : kind(k), line(l) {}
  ExprKind kind;
  std::uint32_t line;
  ExprId a{0}, b{0}, c{0};
  std::uint32_t name = 0;  // index into Program::names
  std::uint32_t lit = 0;   // index into Program::literals
  std::string op;
  Span args, kwargs;  // kwargs: pairs of (name literal index stored in names_of_kwargs, expr)
  std::vector<std::uint32_t> kwarg_names;
};

enum class StmtKind : std::uint8_t {
  Text,
  Output,
  If,
  For,
  Set,
  SetBlock,     // targets[0] = the rendered body, passed through `filters`
  FilterBlock,  // writes the rendered body, passed through `filters`
  Block,
  Extends,
  Include,
  Import,      // name = the module's variable
  FromImport,  // targets: imported names; aliases: the variables they bind
  Macro,
  CallBlock,  // expr: the call; targets/defaults/body: the caller macro
};

struct Stmt {
  Stmt(StmtKind k, std::uint32_t l) : kind(k), line(l) {}
  StmtKind kind;
  std::uint32_t line;
  std::string text;                    // Text
  ExprId expr{0};                      // Output, If cond, For iterable, Set value, Extends/Include name
  Span body, orelse;                   // If then/else (elif nests), For body/else, Block/Macro body
  std::vector<std::uint32_t> targets;  // For/Set target names; Macro parameter names
  std::vector<ExprId> defaults;        // Macro: default for each parameter (id 0 = none)
  std::vector<bool> has_default;
  std::uint32_t name = 0;              // Block/Macro name, Import variable
  ExprId cond{0};                      // For: the filter condition (id 0 = none)
  std::vector<ExprId> filters;         // SetBlock, FilterBlock: Filter expressions without subjects
  std::vector<std::uint32_t> aliases;  // FromImport
  bool with_context = false;           // Import/FromImport
  bool uses_caller = false;            // Macro/CallBlock: its body names "caller"
  bool recursive = false;              // For
  bool scoped = false;                 // Block: sees the variables around it
};

struct Program {
  std::string name;
  std::vector<Expr> exprs;
  std::vector<Stmt> stmts;
  std::vector<ExprId> expr_lists;
  std::vector<StmtId> stmt_lists;
  std::vector<std::string> names;
  std::vector<json::Doc> literals;
  Span top;
  bool extends = false;

  const Expr& expr(ExprId id) const { return exprs[id.v]; }
  const Stmt& stmt(StmtId id) const { return stmts[id.v]; }
  const std::string& name_of(std::uint32_t i) const { return names[i]; }
};

// Throws TemplateError with a line number on a syntax error or an unknown
// filter or test.
Program parse_template(std::string name, std::string_view source);

bool filter_exists(std::string_view name);
bool test_exists(std::string_view name);

}  // namespace kiv::rt::tmpl
