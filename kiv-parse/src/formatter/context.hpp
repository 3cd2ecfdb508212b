#pragma once

// The state of one formatting run and the printers that share it. One context
// is built per run and handed down by reference; the source state is fixed once
// placed, only the mode flags and the memo change while printing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kiv/common/plain_vector.hpp"
#include "kiv/common/source_text.hpp"
#include "kiv/lex/comment.hpp"
#include "kiv/parse/syntax.hpp"
#include "kiv/parse/type_printer.hpp"
#include "filed_comments.hpp"
#include "line_table.hpp"
#include "node_answers.hpp"

namespace kiv::parse::fmt {

using Comment = lex::Comment;

inline constexpr int kLineWidth = 80;
inline constexpr int kChainWidth = 120;
inline constexpr std::string_view kNonInlineStmt = "____non_inline_stmt____";

struct Anchor {
  uint32_t start = 0;
  uint32_t end = 0;
  bool single_line = false;
  bool statement = false;
  // Where the construct's text begins, left of `start` for a chain or call:
  // of the constructs on one line, the one that begins first takes its comment.
  uint32_t left = 0;
};

struct CommentState {
  std::vector<Comment> leftover;
  FiledComments filed;

  std::span<const Comment> leading_at(uint32_t pos) const { return filed.leading_at(pos); }
  const Comment* trailing_at(uint32_t pos) const { return filed.trailing_at(pos); }
};

struct PendingLine {
  std::string text;
  std::string comment;
  bool comment_aligned = false;
  bool eq_aligned = false;
  bool is_binding = false;  // only `val` and `var` lines take `=` padding
};

struct HuggedBodies {
  std::unordered_map<uint32_t, uint32_t> rekey;
  std::unordered_set<uint32_t> set;
};

struct ArmLayout {
  std::string head;
  std::string body;
  bool multi_line = false;
};

struct ChainLink {
  Name name;
  OptList<Expr> args;
  bool trailing_comma = false;
  uint32_t object_end = 0;
};

// Tree-only predicates.
bool is_inline_safe(const Expr& e);
// Whether a node's printed text goes through the memo.
bool memo_worthy(const Expr& e);
bool reaches_call(const Expr& e);
// The operand a node's text begins with, when it does not begin with itself.
const Expr* left_operand(const Expr& e);
const Expr& leftmost_operand(const Expr& e);
uint32_t leftmost_start(const Expr& e);
// Answers about a long spine of operands (a chain `1 + 1 + … + 1` is as deep as
// it is long) are kept for every kSpineStride-th node up from where a walk down
// it stopped: a later walk from anywhere on the spine stops within that many
// nodes, and the spine keeps a fraction of an entry per node.
inline constexpr std::size_t kSpineStride = 16;

// leftmost_start for many nodes of one tree: the nodes of one left spine share
// their leftmost operand, which is found once for all of them (a chain of
// operators or calls is one spine as long as the chain).
class LeftmostStarts {
 public:
  uint32_t of(const Expr& e);
  // As the printers' memos do: a map left large by one statement starts afresh.
  void clear() {
    if (known_.bucket_count() > 1024) known_ = {};
    else known_.clear();
  }

 private:
  std::unordered_map<const Expr*, uint32_t> known_;
  std::vector<const Expr*> path_;
};
// A statement's comment key (an expression's anchor, a declaration's keyword)
// and where its text begins; a `null` statement prints nothing.
uint32_t stmt_key(const Stmt& s);
uint32_t stmt_head(const Stmt& s);
bool is_null_stmt(const Stmt& s);
std::pair<uint32_t, uint32_t> expr_extent(const Expr& e);
uint32_t rightmost_end(const Expr& e);
bool in_paren_postfix(const Expr& e);
std::vector<Anchor> collect_anchors(const List<Stmt>& stmts);
// True when a comment anchor inside `e` starts before `e`'s own start (an
// operator or opening token to the right of its left operand): a comment
// printed above `e` would be filed at that anchor when read again.
bool has_anchor_before_start(const Expr& e);
HuggedBodies collect_hugged_bodies(const List<Stmt>& stmts);

// Literal printers.
std::string suffix_text(std::optional<NumSuffix> suffix);
std::string format_float_literal(double value);
std::string escape_string_literal(std::string_view text);

struct Context {
  // ---- source state ----
  // Shared with the contexts that print ahead, which only read it; the pass
  // over the module takes comments out of a copy of its own.
  const CommentState* comments = nullptr;
  const std::vector<uint32_t>* line_starts = nullptr;
  LineTable lines;  // over *line_starts
  const SourceText* source = nullptr;
  const std::unordered_set<uint32_t>* hugged = nullptr;
  // Comments are looked up only at keys inside the top-level statement being
  // printed: a node can share its start with the next statement (an empty body
  // ends where the next line begins), whose comments are that statement's own.
  uint32_t visible_from = 0;
  uint32_t visible_to = UINT32_MAX;
  bool visible(uint32_t pos) const { return pos >= visible_from && pos < visible_to; }
  // The key of a top-level statement printed right after comments that the
  // statement before it could not hold: read again they are filed at this key,
  // so the layout already counts them as there.
  uint32_t comments_above = UINT32_MAX;
  // The key of the statement printed last in the current block.
  uint32_t previous_statement_key = UINT32_MAX;

  // ---- mode flags ----
  bool in_arguments = false;
  bool force_break_literal = false;
  bool in_multiline_literal = false;
  bool hugging_last_argument = false;
  bool in_hole = false;  // inside `${...}`, where a line break cannot stand

  // ---- source queries ----
  bool has_source() const { return source && source->char_count() > 0; }
  uint32_t line_of(uint64_t pos) const;
  bool blank_line_before(uint32_t pos) const;
  bool blank_after_leading_comments(uint32_t key, uint32_t head) const;
  bool on_different_lines(uint32_t a, uint32_t b) const { return line_of(a) != line_of(b); }
  // The leading comments filed at `pos` that start before `before`.
  std::string leading_comments_text(uint32_t pos, std::string_view indent, uint32_t before = UINT32_MAX) const;
  // The leading comments of `e` where printing them above it reads back, else
  // empty: the statement's comment check then moves them below the statement.
  std::string leading_comments_above(const Expr& e, std::string_view indent) const;
  std::string trailing_comment_text(uint32_t pos) const;
  std::optional<uint32_t> trailing_comment_start(uint32_t pos) const;
  uint32_t first_leading_comment_start(uint32_t pos, uint32_t fallback) const;
  bool has_comment_at(uint32_t pos) const;
  // A branch left out of the `if` that starts at `keyword`: a null that the
  // parser puts on the next token, whose comments belong to that token.
  bool is_left_out_body(const Expr& e, uint32_t keyword) const;
  bool equals_aligned_at(uint32_t pos) const;
  bool arrows_aligned(const List<MatchArm>& arms) const;
  bool source_parenthesized(const Expr& e) const;
  bool comment_aligned_at(uint32_t key) const;
  bool source_has_newline(uint32_t from, uint32_t to) const;
  std::optional<std::string> radix_literal_text(Span span, int64_t value) const;
  std::optional<std::string> decimal_literal_text(Span span, int64_t value) const;

  // ---- statements ----
  std::string format_stmt(const Stmt& s, const std::string& indent);
  std::string format_binding_value(std::string header, const Expr& value, const std::string& indent);
  std::string format_stmt_inline(const Stmt& s);
  bool starts_own_line(const Expr& value) const;
  std::string format_block(const Expr::Block& b, const std::string& indent);
  void push_statement(const Stmt& s, const std::string& indent, std::vector<PendingLine>& group,
                      std::vector<std::string>& lines, bool& first);

  // ---- expressions ----
  std::string format_expr(const Expr& e, bool stmt_pos, const std::string& indent);
  std::string format_expr_uncached(const Expr& e, bool stmt_pos, const std::string& indent);
  std::string format_coalesce_chain(const Expr& e, const std::string& indent);
  std::string format_binary_chain(const Expr& e, const std::string& indent);
  std::string format_if(const Expr::If& e, bool stmt_pos, const std::string& indent);
  std::string format_match(const Expr::Match& e, const std::string& indent);
  std::string format_lambda(const Expr::Lambda& e, const std::string& indent);
  std::string format_object(const Expr& node, const Expr::Object& e, const std::string& indent);
  std::string format_array(const Expr& node, const Expr::Array& e, const std::string& indent);
  std::string format_tuple(const List<Expr>& elements, const std::string& indent);
  std::string lambda_head(const Expr::Lambda& e, const std::string& indent);
  bool must_break_lambda_body(const Expr& e) const;
  bool lambda_body_must_break(const Expr::Lambda& l) const;
  bool has_breaking_lambda(const Expr& e) const;
  bool inline_may_fit(const Expr& e, std::size_t width) const;
  bool if_chain_has_comment(const Expr::If& e) const;

  // ---- single line and argument lists ----
  std::string format_expr_inline(const Expr& e);
  // The one-line form of a node that does not begin with an operand of its own.
  std::string format_inline_leaf(const Expr& e);
  // Of a node that does: whether that operand is parenthesised, and the text after it.
  bool inline_left_wrapped(const Expr& e) const;
  void append_inline_after_left(const Expr& e, std::string& out);
  std::string format_call_args(const List<Expr>& args, bool trailing, const std::string& indent);
  std::string format_call_args_marked(const List<Expr>& args, bool trailing, const std::string& indent);
  std::string format_int_literal(const Expr::IntLit& e) const;
  std::string format_float_lit(const Expr::FloatLit& e) const;
  std::string format_interp_string(const List<StringPart>& parts);
  std::string format_param(const Param& p, const std::string& indent);
  std::string inline_args(const List<Expr>& args, bool trailing);
  std::string then_before_else(const Expr& then_branch);

  // ---- operands and list items ----
  bool is_block_assignment(const Expr& e) const;
  bool ends_in_block_assignment(const Expr& e) const;
  bool value_needs_own_block(const Expr& value) const;
  bool holds_block_assignment(const Expr& e) const;
  std::optional<bool> holds_without_operands(const Expr& e) const;
  bool block_holds_block_assignment(const Expr::Block& b) const;
  bool right_operand_on_last_line(const Expr& e, std::string_view printed);
  bool operator_on_last_line(const Expr& result, std::string_view printed);
  std::string operator_after(const Expr& left, const std::string& indent) const;
  bool shares_line_with_previous(uint32_t head) const;
  std::string wrap_unary_operand(const Expr& operand, const std::string& text) const;
  std::string wrap_test_operand(const Expr& operand, const std::string& text) const;
  bool binary_operand_wrapped(const Expr& operand, BinOp parent, bool is_right) const;
  bool coalesce_operand_wrapped(const Expr& operand, bool is_right) const;
  bool test_operand_wrapped(const Expr& operand) const;
  std::string wrap_binary_operand(const Expr& operand, BinOp parent, bool is_right, std::string text) const;
  std::string wrap_coalesce_operand(const Expr& operand, bool is_right, std::string text) const;
  bool postfix_operand_wrapped(const Expr& e) const;
  std::string format_lambda_literal_body(const Expr& body, bool force, const std::string& indent);
  std::string format_branch_body(const std::string& indent, const Expr& e);
  bool any_element_has_comment(const List<ArrayElement>& elements) const;
  std::string format_object_entry(const std::string& indent, const ObjectField& f);
  std::string format_object_entry_inline(const ObjectField& f);
  std::string format_array_element_inline(const ArrayElement& el);
  std::string format_match_arm_inline(const MatchArm& arm);
  ArmLayout format_match_arm_head(const MatchArm& arm, const std::string& guard_indent, const std::string& body_indent);
  std::string format_member_segment(const std::string& indent, const ChainLink& link);

  // ---- memo of printed sub-results ----
  struct MemoKey {
    const Expr* expr;
    uint32_t indent;
    uint8_t flags;
    bool operator==(const MemoKey&) const = default;
  };
  struct MemoHash {
    std::size_t operator()(const MemoKey& k) const {
      std::size_t h = reinterpret_cast<std::uintptr_t>(k.expr) >> 3;
      h ^= (std::size_t(k.indent) << 5 | k.flags) << 40;
      return h * 0x9E3779B97F4A7C15ull;
    }
  };
  struct MemoValue {
    std::string text;
    uint8_t flags_after = 0;
    bool kept = false;  // false after the first request, which keeps no text
  };
  using Memo = std::unordered_map<MemoKey, MemoValue, MemoHash>;
  Memo memo;
  void keep_in_memo(Memo& kept_in, const MemoKey& key, const std::string& text);
  // The text of each parameter default as printed, by indent and flags.
  Memo default_memo;
  std::string format_default(const Expr& value, const std::string& indent);

  // ---- chains of calls, indexings and members (chain_printer.cpp) ----
  // The links of every waiting level of one chain, each level a range of them.
  struct ChainLists {
    PlainVector<const Expr*> postfix;  // a run of calls and indexings, outermost first
    std::vector<ChainLink> members;    // a run of members, innermost first
  };
  // One level of a chain: a run of calls and indexings or of members, waiting
  // for the text of the node below it.
  struct ChainLevel {
    enum class Form : uint8_t { Postfix, OneMember, BrokenMembers };
    const Expr* node = nullptr;
    const Expr* operand = nullptr;
    MemoKey key{};        // when `keep`: the memo entry the level's text goes in
    MemoKey first_key{};  // a run of calls: its first callee's entry
    uint32_t begin = 0, end = 0;
    Form form = Form::Postfix;
    bool keep = false, keep_first = false, after_block = false;
  };
  std::string format_chain(const Expr& e, const std::string& indent);
  bool open_chain_level(ChainLevel& level, ChainLists& lists, const std::string& indent, std::string& text);
  void open_postfix_level(ChainLevel& level, ChainLists& lists, const std::string& indent);
  void close_chain_level(const ChainLevel& level, ChainLists& lists, const std::string& indent, std::string& text);
  // Per node, while one top-level statement prints (its comments, which a
  // block's layout reads, are fixed until it prints again without some).
  mutable NodeAnswers holds_block_memo;
  mutable NodeAnswers ends_block_memo;
  // The left operands holds_block_assignment walks down, for all its calls at once.
  mutable std::vector<const Expr*> holds_spine;
  mutable LeftmostStarts leftmost_starts;
  // The `)` closing the `(` at a byte of the source, as found.
  mutable std::unordered_map<std::size_t, std::size_t> closing_parens;
  // The operator expression printed last and whether its text broke a line.
  const Expr* printed_binary = nullptr;
  bool printed_binary_breaks = false;
  // The lambdas that are whole call arguments, noted as their calls print.
  std::unordered_set<const Expr::Lambda*> argument_lambdas;
  void note_argument_lambdas(const List<Expr>& args);
  void clear_memo();
  uint8_t flag_bits(bool stmt_pos) const;
  void set_flag_bits(uint8_t bits);
};

// Scoped set of one mode flag.
template <class T>
class ValueGuard {
 public:
  ValueGuard(T& slot, T value) : slot_(slot), saved_(slot) { slot_ = value; }
  ~ValueGuard() { slot_ = saved_; }
  ValueGuard(const ValueGuard&) = delete;
  ValueGuard& operator=(const ValueGuard&) = delete;

 private:
  T& slot_;
  T saved_;
};
using FlagGuard = ValueGuard<bool>;

inline bool take(bool& flag) {
  bool v = flag;
  flag = false;
  return v;
}

inline bool has_newline(std::string_view s) { return s.find('\n') != std::string_view::npos; }

// A `-` right after `~`, `!` or `...` lexes as the minus operator, not as a
// literal's sign, so a negative literal there is kept apart by a space.
inline std::string after_prefix(const std::string& operand) {
  return operand.starts_with('-') ? " " + operand : operand;
}

// The text after the last line break (the whole text without one).
inline std::string_view last_line(std::string_view s) {
  auto at = s.rfind('\n');
  return at == std::string_view::npos ? s : s.substr(at + 1);
}

inline std::size_t char_count_of(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// A comment after text of only blanks and tabs (a statement that is a stray
// tab) would read back as a comment of its own line.
inline bool ends_in_blank_line(std::string_view s) {
  return last_line(s).find_first_not_of(" \t") == std::string_view::npos;
}

inline std::string child_of(const std::string& indent) { return indent + "  "; }

// Parenthesised when the flag says so.
inline std::string wrap_if(bool wrap, std::string text) {
  // Not a conditional expression, which would copy `text` rather than move it:
  // down a chain each link's text is its operand's, moved up once per link.
  if (!wrap) return text;
  return "(" + text + ")";
}

void flush_statement_group(std::vector<PendingLine>& group, std::vector<std::string>& lines);

}  // namespace kiv::parse::fmt
