#pragma once

// The parser's state and rules, shared by the files under parser/ and the formatter.

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/common/diagnostic.hpp"
#include "kiv/lex/lexer.hpp"
#include "kiv/parse/parser.hpp"
#include "kiv/parse/program.hpp"
#include "kiv/parse/syntax.hpp"

namespace kiv::parse {

template <class T>
class ScratchList;

// Turns one lexed source into a Program. Never fails: problems become
// diagnostics, placeholders stand where something could not be read, and the
// parse always runs to the end of the tokens.
class Parser {
 public:
  // Takes the lexer's output; the token texts move with it into the Program.
  explicit Parser(lex::LexedSource source);
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Call once. The diagnostics stay in `diagnostics`.
  Program parse_module();
  // Instead of parse_module, for a caller that looks at each top-level
  // statement once: each is handed to `take` as it is parsed and dropped
  // after, so the tree is never whole. Stops at the first problem (a
  // diagnostic, in a hole too) or when `take` says no; false then.
  template <class Take>
  bool parse_each_statement(Take take);

  // The lexer output (comments, tokens) after parsing. Its pool of texts has
  // gone to the Program: views of texts stay valid while the Program lives,
  // but its `text` no longer finds them.
  const lex::LexedSource& source() const { return *src_; }
  // Moves the token list out, after parsing; source() then has none.
  lex::TokenBuffer take_tokens() { return std::move(owned_source_.tokens); }
  // For a caller that drops the token list with the parser (not with
  // take_tokens): the tokens before each top-level line go back to the system
  // as the parse passes them, so a large text never holds its whole token
  // list and its whole tree at once. Call before parse_module.
  void release_tokens_as_read() { release_read_tokens_ = true; }

  Diagnostics diagnostics;
  // Problems inside `${...}` holes, which the parser does not report.
  Diagnostics hole_diagnostics;
  // Some hole has tokens after its first expression: its tree leaves them out,
  // so printing the tree would drop text.
  bool hole_tokens_unread = false;
  std::optional<uint32_t> arm_column;
  // The token index of an arm head left of its match's arm column: it ended that
  // match, so it starts no type test either.
  std::optional<uint32_t> misaligned_arm_head;
  uint32_t pos = 0;
  uint32_t stmt_start_diagnostics = 0;
  bool in_match_subject = false;
  bool in_lambda_return_type = false;
  bool saw_logical_op = false;

  // ---- tokens and their payloads ----
  Span span_of(const lex::Token& t) const { return src_->span(t); }
  uint32_t column_of(const lex::Token& t) const { return src_->column(t); }
  std::string_view text_of(const lex::Token& t) const { return src_->text(t); }
  int64_t int_of(const lex::Token& t) const { return src_->int_value(t); }
  double float_of(const lex::Token& t) const { return src_->float_value(t); }

  // ---- cursor and error operations ----
  const lex::Token& current() const { return pos < tokens_.size() && !bailing_ ? tokens_[pos] : past_end_token(); }
  lex::TokenKind kind() const { return current().kind; }
  lex::TokenKind kind_at(uint32_t index) const {
    return index < tokens_.size() && !bailing_ ? tokens_[index].kind : lex::TokenKind::Eof;
  }
  bool past_end() const { return bailing_ || pos >= tokens_.size(); }
  bool check(lex::TokenKind k) const { return kind() == k; }
  void advance() {
    if (pos < tokens_.size() && !bailing_) ++pos;
  }
  void skip_newlines() {
    while (check(lex::TokenKind::Newline)) advance();
  }
  void skip_newlines_before(lex::TokenKind k);
  void skip_line_break_after_operator();
  Expr* parse_statement_expr();
  void close_continuation_indents();
  void expect(lex::TokenKind k);
  Name expect_ident();
  Name expect_string();
  void ensure_progress(uint32_t start);
  void report_missing_name(std::string_view keyword, Span span);
  void report_missing_at_current(std::string message);
  void report(std::string message, Span span);
  void report(std::string message, Span span, std::string hint);
  const std::string& current_debug() const;
  Span prev_span() const;

  // ---- statements ----
  Stmt parse_val(bool exported);
  Stmt parse_var(bool exported);
  Stmt parse_type_decl(bool exported);

  // ---- expressions ----
  Expr* parse_expr();
  Expr* parse_primary();
  Expr* parse_object();
  Expr* parse_paren_expr();
  List<Expr> parse_call_args(bool& trailing_comma);

  // ---- lambdas, bodies and conditionals ----
  bool is_paren_lambda_start() const;
  bool is_generic_lambda_start() const;
  bool is_short_lambda_start() const;
  Expr* parse_argument();
  Expr* parse_lambda();
  Expr* parse_short_lambda();
  Expr* parse_block();
  Expr* parse_inline_body(bool stop_at_else, uint32_t column);
  Expr* parse_expr_or_block();
  Expr* parse_if(uint32_t column);
  Expr* parse_match();

  // ---- types ----
  TypeExpr* parse_type();
  TypeExpr* parse_type_with_leading_pipe();
  TypeExpr* parse_intersection_type();
  TypeExpr* parse_primary_type();

  // ---- patterns ----
  Pattern* parse_pattern();
  Pattern* parse_binding_pattern();
  Pattern* parse_array_pattern();
  Pattern* parse_record_pattern();
  MatchArm parse_match_arm(bool aligned, uint32_t column);

 private:
  // The Eof with the empty span that stands for every position past the end.
  static const lex::Token& past_end_token();

  // A parser over the tokens of one `${…}` hole, sharing the tree being built.
  Parser(Parser& parent, std::span<const lex::Token> hole_tokens);

  Stmt parse_statement();
  void recover_line();
  void release_tokens_before_line();
  Stmt parse_import();
  Stmt parse_foreign_import();
  Stmt parse_replace();

  Expr* parse_or();
  Expr* parse_and();
  Expr* parse_bit_or();
  Expr* parse_bit_xor();
  Expr* parse_bit_and();
  Expr* parse_single_op_level(lex::TokenKind tok, BinOp op, Expr* (Parser::*operand)(), bool logical);
  Expr* parse_equality();
  Expr* parse_comparison();
  Expr* parse_shift();
  Expr* parse_additive();
  Expr* parse_multiplicative();
  Expr* parse_unary();
  bool operand_continues() const;
  Expr* parse_operator_chain();
  void report_mixed_coalesce(Span span);

  Expr* parse_primary_head();
  Expr* parse_bracketed(Expr* (Parser::*inner)());
  Expr* parse_identifier();
  Expr* parse_interp_string();
  Expr* parse_array();
  Expr* parse_leading_minus();
  Expr* parse_error_token();
  Expr* parse_postfix(Expr* expr);
  Expr* parse_member(Expr* object, Span extent_start);
  bool continues_with_member() const;
  void check_trailing_comma(lex::TokenKind closer, const char* message);
  uint32_t line_start_column(uint32_t index) const;
  void parse_body_statement(ScratchList<Stmt>& stmts, Expr*& pending);
  Expr* finish_body(const ScratchList<Stmt>& stmts, Expr* pending, Span start);
  Expr* parse_lambda_body();

  TypeExpr* parse_postfix_type(TypeExpr* ty);
  TypeExpr* parse_paren_type(bool return_type_context);
  TypeExpr* parse_brace_type(bool& failed_index_signature);
  TypeExpr* parse_generic_or_named();

  // Nesting bound: `enter` fails past it, and the parser bails out of the statement.
  bool enter();
  void leave() { --depth_; }
  void skip_deep_construct(uint32_t stmt_start);

  Expr::IntLit int_literal(const lex::Token& tok) const;

  template <class N>
  Expr* make_expr(const N& node) {
    return make_node<Expr>(program_->arena, node);
  }
  template <class N>
  TypeExpr* make_type(const N& node) {
    return make_node<TypeExpr>(program_->arena, node);
  }
  template <class N>
  Pattern* make_pattern(const N& node) {
    return make_node<Pattern>(program_->arena, node);
  }
  template <class N>
  Stmt make_stmt(const N& node) {
    return stored_node<Stmt>(program_->arena, node);
  }
  Expr* null_at(Span span) { return make_expr(Expr::NullLit{span}); }
  template <class T>
  List<T> to_list(const std::vector<T>& items) {
    return program_->arena.list(items);
  }
  template <class T>
  List<T> to_list(const ScratchList<T>& items);
  std::vector<std::byte>& scratch() { return *scratch_; }

  lex::LexedSource owned_source_;
  Program owned_program_;
  const lex::LexedSource* src_;
  Program* program_;
  std::span<const lex::Token> tokens_;
  // Lists under construction; hole parsers share their parent's.
  std::vector<std::byte> owned_scratch_;
  std::vector<std::byte>* scratch_ = &owned_scratch_;
  // An operand already parsed, handed to the first parse_unary of the levels.
  Expr* pending_operand_ = nullptr;
  // Indents stepped over after an operator that ended a line, in the current
  // parse_expr; each one's Dedent closes when the expression ends.
  uint32_t continuation_indents_ = 0;
  uint32_t depth_ = 0;
  bool too_deep_reported_ = false;
  bool bailing_ = false;
  bool release_read_tokens_ = false;
  std::byte* tokens_released_to_ = nullptr;  // given back below this address
  // The debug form of one token, kept: an interpolated string prints every
  // token of its holes, and a deep nest asks for it once per level.
  mutable const lex::Token* debug_token_ = nullptr;
  mutable std::string debug_text_;
  // The token line_start_column was last asked about, and its answer.
  struct LineStart {
    bool known = false;
    uint32_t index = 0;
    uint32_t column = 0;
  };
  mutable LineStart last_line_start_;
};

template <class Take>
bool Parser::parse_each_statement(Take take) {
  for (;;) {
    skip_newlines();
    if (past_end() || check(lex::TokenKind::Eof)) return true;
    if (release_read_tokens_) release_tokens_before_line();
    const Arena::Mark mark = program_->arena.mark();
    Stmt stmt = parse_statement();
    if (bailing_ || !diagnostics.empty() || !hole_diagnostics.empty()) return false;
    const bool empty = stmt.is<Stmt::ExprStmt>() && stmt.as<Stmt::ExprStmt>()->expr == nullptr;
    if (!empty && !take(stmt)) return false;
    program_->arena.rewind(mark);
  }
}

}  // namespace kiv::parse
