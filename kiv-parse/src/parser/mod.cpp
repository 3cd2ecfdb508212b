// Parser record, cursor operations, statement dispatch and line recovery.
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include "kiv/common/huge_pages.hpp"
#include "parser/parser.hpp"
#include "scratch_list.hpp"

namespace kiv::parse {

using lex::TokenKind;

namespace {

const lex::Token kPastEnd{};

// Arena room reserved per token: dense code builds about 25 bytes of tree per
// token; unused room is never touched and costs no memory.
constexpr std::size_t kTreeBytesPerToken = 48;

// The top-level statements, filled in place in the arena. A large text has
// hundreds of thousands of them; a vector would copy them as it grows and once
// more into the arena, and hold both copies at the end.
class StatementRun {
 public:
  StatementRun(Arena& arena, std::size_t expected)
      : arena_(arena), capacity_(expected), items_(arena.reserve_list<Stmt>(capacity_)) {}

  void push_back(const Stmt& stmt) {
    if (count_ == capacity_) grow();
    new (items_ + count_) Stmt(stmt);
    ++count_;
  }
  List<Stmt> list() const { return count_ == 0 ? List<Stmt>{} : List<Stmt>{items_, count_}; }

 private:
  void grow() {
    Stmt* bigger = arena_.reserve_list<Stmt>(capacity_ * 2);
    std::memcpy(static_cast<void*>(bigger), items_, sizeof(Stmt) * count_);
    items_ = bigger;
    capacity_ *= 2;
  }

  Arena& arena_;
  std::size_t capacity_;
  Stmt* items_;
  uint32_t count_ = 0;
};

}  // namespace

Parser::Parser(lex::LexedSource source)
    : owned_source_(std::move(source)), src_(&owned_source_), program_(&owned_program_), tokens_(owned_source_.tokens) {
  owned_program_.arena.reserve(tokens_.size() * kTreeBytesPerToken);
}

Parser::Parser(Parser& parent, std::span<const lex::Token> hole_tokens)
    : src_(parent.src_),
      program_(parent.program_),
      tokens_(hole_tokens),
      scratch_(parent.scratch_),
      depth_(parent.depth_) {}

const lex::Token& Parser::past_end_token() { return kPastEnd; }

void Parser::skip_newlines_before(TokenKind k) {
  if (!check(TokenKind::Newline)) return;
  uint32_t saved = pos;
  skip_newlines();
  if (!check(k)) pos = saved;
}

// A line that ends with an operator goes on on the next one, which is often
// indented under it: that indentation only continues the expression, so it
// opens no block. A later continued line may step back within it.
void Parser::skip_line_break_after_operator() {
  skip_newlines();
  for (; continuation_indents_ > 0 && check(TokenKind::Dedent); --continuation_indents_) advance();
  if (!check(TokenKind::Indent)) return;
  advance();
  ++continuation_indents_;
}

// The Dedent that ends each continued line's indentation, when the expression
// ends at it; when more lines follow at that indentation, the stray lines'
// own reading takes it.
void Parser::close_continuation_indents() {
  for (; continuation_indents_ > 0; --continuation_indents_) {
    uint32_t i = pos;
    while (kind_at(i) == TokenKind::Newline) ++i;
    if (kind_at(i) != TokenKind::Dedent) break;
    pos = i + 1;
  }
  continuation_indents_ = 0;
}

const std::string& Parser::current_debug() const {
  const lex::Token& token = current();
  if (debug_token_ != &token) {
    debug_text_ = lex::debug_kind(token, *src_, lex::kMessageFormBytes);
    debug_token_ = &token;
  }
  return debug_text_;
}

Span Parser::prev_span() const { return pos > 0 && pos - 1 < tokens_.size() ? span_of(tokens_[pos - 1]) : Span{}; }

void Parser::report(std::string message, Span span) {
  if (bailing_) return;
  diagnostics.push_back(Diagnostic::error(std::move(message), span));
}

void Parser::report(std::string message, Span span, std::string hint) {
  if (bailing_) return;
  diagnostics.push_back(Diagnostic::error(std::move(message), span).with_hint(std::move(hint)));
}

// A closer missing at every level of a deep nest is reported once: each level
// meets the same token and would repeat the same message.
void Parser::report_missing_at_current(std::string message) {
  Span span = span_of(current());
  if (!diagnostics.empty() && diagnostics.back().span == span && diagnostics.back().message == message) return;
  report(std::move(message), span);
}

void Parser::expect(TokenKind k) {
  if (check(k)) {
    advance();
    return;
  }
  report_missing_at_current("expected " + lex::debug_kind(k) + ", got " + current_debug());
}

Name Parser::expect_ident() {
  if (check(TokenKind::Ident)) {
    Name text = text_of(current());
    advance();
    return text;
  }
  report_missing_at_current("expected identifier, got " + current_debug());
  return {};
}

Name Parser::expect_string() {
  if (check(TokenKind::StringLit)) {
    Name text = text_of(current());
    advance();
    return text;
  }
  report_missing_at_current("expected string literal, got " + current_debug());
  return {};
}

void Parser::ensure_progress(uint32_t start) {
  if (pos != start) return;
  report("unexpected " + current_debug(), span_of(current()));
  advance();
}

void Parser::report_missing_name(std::string_view keyword, Span span) {
  std::string kw(keyword);
  report("missing name for this `" + kw + "` binding", span,
         "a `" + kw + "` declaration needs a name: `" + kw + " name: Type = value`");
}

// ---- nesting bound ----

// Past the bound the parser bails out of the whole statement: every level sees
// the end of input and reports nothing, so the stack unwinds at once; the
// module loop then skips the rest of the construct.
bool Parser::enter() {
  if (bailing_) return false;
  if (depth_ < kMaxNestingDepth) {
    ++depth_;
    return true;
  }
  if (!too_deep_reported_) {
    too_deep_reported_ = true;
    report("expression nested too deeply", span_of(current()));
  }
  bailing_ = true;
  return false;
}

// Skips to the end of the too-deep construct: the first line end (brackets
// produce none inside them) or column-1 token outside every block opened
// since the statement began.
void Parser::skip_deep_construct(uint32_t stmt_start) {
  int balance = 0;
  for (uint32_t i = stmt_start; i < pos && i < tokens_.size(); ++i) {
    if (tokens_[i].kind == TokenKind::Indent) ++balance;
    if (tokens_[i].kind == TokenKind::Dedent) --balance;
  }
  while (!past_end() && !check(TokenKind::Eof)) {
    const lex::Token& tok = current();
    bool line_start = column_of(tok) == 1 && tok.kind != TokenKind::Dedent;
    if (balance <= 0 && (tok.kind == TokenKind::Newline || line_start)) return;
    if (tok.kind == TokenKind::Indent) ++balance;
    if (tok.kind == TokenKind::Dedent) --balance;
    advance();
  }
}

// ---- module and statements ----

Program Parser::parse_module() {
  // Most statements take four tokens or more; a denser text grows the run.
  StatementRun stmts(program_->arena, tokens_.size() / 4 + 16);
  for (;;) {
    skip_newlines();
    if (past_end() || check(TokenKind::Eof)) break;
    if (release_read_tokens_) release_tokens_before_line();
    stmt_start_diagnostics = static_cast<uint32_t>(diagnostics.size());
    skip_newlines();
    if (!check(TokenKind::Eof)) {
      uint32_t stmt_start = pos;
      Stmt stmt = parse_statement();
      if (!(stmt.is<Stmt::ExprStmt>() && stmt.as<Stmt::ExprStmt>()->expr == nullptr)) stmts.push_back(stmt);
      if (bailing_) {
        bailing_ = false;
        skip_deep_construct(stmt_start);
      }
    }
    if (diagnostics.size() > stmt_start_diagnostics) recover_line();
  }
  Program out = std::move(*program_);
  // Token texts are views into the lexer's pool, which the parse read them
  // through; from here the Program keeps it alive. Only the parser that owns
  // its source parses a module: a hole's parser parses one expression.
  out.strings = std::move(owned_source_.strings);
  out.stmts = stmts.list();
  out.span = Span{0, 0, 0};
  return out;
}

// The parse reads back at most to the start of the current line, so at a
// top-level statement that begins a line everything before the line break is
// done with. A statement that error recovery began mid-line waits for the
// next line's.
void Parser::release_tokens_before_line() {
  if (pos == 0 || tokens_[pos - 1].kind != TokenKind::Newline) return;
  // Only the parser that owns its source parses a module, so tokens_ is its list.
  lex::Token* tokens = owned_source_.tokens.data();
  std::byte* from = tokens_released_to_ ? tokens_released_to_ : reinterpret_cast<std::byte*>(tokens);
  std::byte* to = reinterpret_cast<std::byte*>(tokens + (pos - 1));
  if (to - from < static_cast<std::ptrdiff_t>(kHugePageSize)) return;
  tokens_released_to_ = static_cast<std::byte*>(release_whole_huge_pages(from, static_cast<std::size_t>(to - from)));
}

void Parser::recover_line() {
  while (!past_end()) {
    TokenKind k = kind();
    if (k == TokenKind::Newline || k == TokenKind::Dedent) {
      advance();
      return;
    }
    if (k == TokenKind::Eof) return;
    if (lex::is_declaration_keyword(k) && column_of(current()) == 1) return;
    advance();
  }
}

// An exported form that is not a declaration yields no statement: its marker
// is an ExprStmt without an expression, dropped by the caller.
Stmt Parser::parse_statement() {
  switch (kind()) {
    case TokenKind::Val: return parse_val(false);
    case TokenKind::Var: return parse_var(false);
    case TokenKind::Type: return parse_type_decl(false);
    case TokenKind::Export:
      advance();
      skip_newlines();
      if (check(TokenKind::Type)) return parse_type_decl(true);
      if (check(TokenKind::Var)) return parse_var(true);
      if (check(TokenKind::Val)) return parse_val(true);
      return make_stmt(Stmt::ExprStmt{nullptr});
    case TokenKind::Import:
      if (kind_at(pos + 1) == TokenKind::Foreign) return parse_foreign_import();
      return parse_import();
    case TokenKind::Ident:
      if (text_of(current()) == "replace" && kind_at(pos + 1) == TokenKind::Ident && kind_at(pos + 2) == TokenKind::Eq)
        return parse_replace();
      break;
    default: break;
  }
  return make_stmt(Stmt::ExprStmt{parse_statement_expr()});
}

// An Indent or Dedent where a statement should begin stands for nothing: what
// follows it is a statement of its own, not an operand of an empty one, so a
// line that begins with an operator is reported rather than read as `null`
// joined to it.
Expr* Parser::parse_statement_expr() {
  if (!check(TokenKind::Indent) && !check(TokenKind::Dedent)) return parse_expr();
  Span span = span_of(current());
  advance();
  return null_at(span);
}

Stmt Parser::parse_val(bool exported) {
  Span span = span_of(current());
  advance();
  Pattern* target;
  if (check(TokenKind::Ident) || check(TokenKind::LBrace) || check(TokenKind::LBracket)) {
    target = parse_binding_pattern();
  } else {
    report_missing_name("val", span_of(current()));
    target = make_pattern(Pattern::Wildcard{span});
  }
  TypeExpr* ty = nullptr;
  if (check(TokenKind::Colon)) {
    advance();
    ty = parse_type();
  }
  expect(TokenKind::Eq);
  skip_newlines();
  Expr* value = check(TokenKind::Indent) ? parse_block() : parse_expr();
  return make_stmt(Stmt::Val{target, ty, value, exported, span});
}

Stmt Parser::parse_var(bool exported) {
  Span span = span_of(current());
  advance();
  Span name_span = span_of(current());
  Name name;
  if (check(TokenKind::Ident) || check(TokenKind::LBrace) || check(TokenKind::LBracket)) {
    name = expect_ident();
  } else {
    report_missing_name("var", name_span);
  }
  TypeExpr* ty = nullptr;
  if (check(TokenKind::Colon)) {
    advance();
    ty = parse_type();
  }
  expect(TokenKind::Eq);
  skip_newlines();
  Expr* value = parse_expr_or_block();
  return make_stmt(Stmt::Var{name, name_span, ty, value, exported, span});
}

Stmt Parser::parse_type_decl(bool exported) {
  Span span = span_of(current());
  advance();
  Name name = expect_ident();
  ScratchList<Name> params(scratch());
  if (check(TokenKind::Lt)) {
    advance();
    for (;;) {
      params.push_back(expect_ident());
      if (!check(TokenKind::Comma)) break;
      advance();
    }
    expect(TokenKind::Gt);
  }
  expect(TokenKind::Eq);
  skip_newlines();
  TypeExpr* ty;
  if (check(TokenKind::Indent)) {
    advance();
    skip_newlines();
    ty = parse_type_with_leading_pipe();
    while (check(TokenKind::Newline)) advance();
    if (check(TokenKind::Dedent)) advance();
  } else {
    ty = parse_type_with_leading_pipe();
  }
  return make_stmt(Stmt::TypeDecl{name, to_list(params), ty, exported, span});
}

Stmt Parser::parse_import() {
  Span span = span_of(current());
  advance();
  expect(TokenKind::LBrace);
  skip_newlines();
  ScratchList<ImportBinding> bindings(scratch());
  while (!check(TokenKind::RBrace) && !check(TokenKind::Eof)) {
    uint32_t start = pos;
    ImportBinding binding{expect_ident(), std::nullopt};
    if (check(TokenKind::As)) {
      advance();
      binding.alias = expect_ident();
    }
    bindings.push_back(binding);
    if (check(TokenKind::Comma)) advance();
    skip_newlines();
    ensure_progress(start);
  }
  expect(TokenKind::RBrace);
  skip_newlines();
  if (check(TokenKind::Ident) && text_of(current()) == "from") {
    advance();
  } else {
    report("expected 'from', got " + current_debug(), span_of(current()));
  }
  Name path = expect_string();
  return make_stmt(Stmt::Import{to_list(bindings), path, span});
}

Stmt Parser::parse_foreign_import() {
  Span span = span_of(current());
  advance();
  advance();
  Name library = expect_string();
  skip_newlines();
  ScratchList<ForeignBinding> bindings(scratch());
  if (check(TokenKind::Indent)) {
    advance();
    for (;;) {
      skip_newlines();
      if (past_end() || check(TokenKind::Dedent) || check(TokenKind::Eof)) break;
      uint32_t start = pos;
      Span line_span = span_of(current());
      expect(TokenKind::Val);
      Name name = expect_ident();
      expect(TokenKind::Colon);
      TypeExpr* ty = parse_type();
      bindings.push_back(ForeignBinding{name, ty, line_span});
      skip_newlines();
      ensure_progress(start);
    }
    if (check(TokenKind::Dedent)) advance();
  }
  return make_stmt(Stmt::ForeignImport{library, to_list(bindings), span});
}

Stmt Parser::parse_replace() {
  Span span = span_of(current());
  advance();
  Name name = expect_ident();
  expect(TokenKind::Eq);
  skip_newlines();
  Expr* value = parse_expr_or_block();
  return make_stmt(Stmt::Replace{name, value, span});
}

// ---- entry points ----

namespace {

ParseResult result_of(Parser& parser, Program program) {
  return ParseResult{std::move(program), std::move(parser.diagnostics), std::move(parser.hole_diagnostics),
                     parser.hole_tokens_unread};
}

}  // namespace

ParseResult parse_source(lex::LexedSource source) {
  Parser parser(std::move(source));
  parser.release_tokens_as_read();
  Program program = parser.parse_module();
  return result_of(parser, std::move(program));
}

ParseResult parse_source(lex::LexedSource source, LexedLayout& layout) {
  layout.comments = std::move(source.comments);
  layout.line_starts = source.line_starts;  // the parser reads columns from them
  Parser parser(std::move(source));
  Program program = parser.parse_module();
  layout.tokens = parser.take_tokens();
  return result_of(parser, std::move(program));
}

ParseResult parse_text(std::string_view text) { return parse_source(lex::lex(text)); }

}  // namespace kiv::parse
