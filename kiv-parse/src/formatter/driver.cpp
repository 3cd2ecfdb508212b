// Entry point and top level: refuse unparsable text, place the comments, print
// the top-level statements with their blank lines and comments.
#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "context.hpp"
#include "kiv/lex/lexer.hpp"
#include "kiv/parse/formatter.hpp"
#include "parser/parser.hpp"
#include "same_tree.hpp"

namespace kiv::parse {

using fmt::KeyedComment;
using fmt::KeyedComments;
using fmt::Anchor;
using fmt::Comment;
using fmt::CommentState;
using fmt::Context;
using fmt::PendingLine;
using fmt::is_null_stmt;
using fmt::stmt_head;
using fmt::stmt_key;

namespace {

// One run of the printers over one text, with what the check of its output reads.
struct Printed {
  FormatResult result;
  Program program;
  std::optional<Formatter> formatter;  // when the text parsed
  Diagnostics hole_problems;           // of holes whose recovered tree was printed
};

// A hole whose parse recovered (`${a +}`) prints as the tree that parse made,
// when it read the whole hole; text the formatter wrote must read back with
// no problem in any hole.
enum class HoleProblems { RecoveredAllowed, Refused };

// Refused with the parser's messages, those of the holes after its own.
void refuse_with(FormatResult& result, Diagnostics parsed, const Diagnostics& holes) {
  result.ok = false;
  result.text.clear();
  result.diagnostics = std::move(parsed);
  result.diagnostics.insert(result.diagnostics.end(), holes.begin(), holes.end());
}

Printed print_source(std::string_view text, HoleProblems holes = HoleProblems::Refused) {
  // One checked view of the text serves the lexer and the printers.
  SourceText source_text(text);
  lex::LexedSource source = lex::lex(source_text, 0);
  std::vector<lex::Comment> comments = std::move(source.comments);
  std::vector<uint32_t> line_starts = source.line_starts;  // the parser reads columns from them
  Parser parser(std::move(source));
  parser.release_tokens_as_read();
  Printed printed;
  printed.program = parser.parse_module();
  FormatResult& result = printed.result;
  bool hole_refused = parser.hole_tokens_unread || holes == HoleProblems::Refused;
  if (!parser.diagnostics.empty() || (hole_refused && !parser.hole_diagnostics.empty())) {
    refuse_with(result, std::move(parser.diagnostics), parser.hole_diagnostics);
    return printed;
  }
  printed.hole_problems = std::move(parser.hole_diagnostics);
  printed.formatter = Formatter::with_comments(std::move(source_text), std::move(comments), std::move(line_starts));
  result.text = printed.formatter->format_module(printed.program);
  result.ok = true;
  return printed;
}

// The same comment texts, in any order; printed in source order, as they
// mostly are, they compare without sorting.
bool same_comments(const std::vector<lex::Comment>& a, const std::vector<lex::Comment>& b) {
  if (a.size() != b.size()) return false;
  auto same_text = [](const lex::Comment& x, const lex::Comment& y) { return x.text == y.text; };
  if (std::equal(a.begin(), a.end(), b.begin(), same_text)) return true;
  auto sorted_texts = [](const std::vector<lex::Comment>& comments) {
    std::vector<std::string_view> texts;
    texts.reserve(comments.size());
    for (const lex::Comment& c : comments) texts.push_back(c.text);
    std::sort(texts.begin(), texts.end());
    return texts;
  };
  return sorted_texts(a) == sorted_texts(b);
}

// The output read again: its tree and comments, when it parses without a
// problem (in its holes neither).
struct ReadBack {
  bool ok = false;
  Program program;  // holds the comments' texts too
  std::vector<lex::Comment> comments;
};

ReadBack read_back(std::string_view text) {
  SourceText source_text(text);
  lex::LexedSource source = lex::lex(source_text, 0);
  ReadBack back;
  back.comments = std::move(source.comments);
  Parser parser(std::move(source));
  parser.release_tokens_as_read();
  back.program = parser.parse_module();
  back.ok = parser.diagnostics.empty() && parser.hole_diagnostics.empty();
  return back;
}

// The output must read back as the same program with the same comments. The
// printers are checked rather than trusted: a text they would spoil is left as
// the user wrote it. Reading back is enough: what the text means is its tree
// and its comments, so printing it once more would only repeat the work.
bool prints_faithfully(const Printed& first) {
  ReadBack again = read_back(first.result.text);
  return again.ok && fmt::same_tree(first.program, again.program) &&
         same_comments(first.formatter->comments, again.comments);
}

}  // namespace

FormatResult format_source(std::string_view text) {
  Printed printed = print_source(text, HoleProblems::RecoveredAllowed);
  // A text that prints as itself needs no check: read again it is the same
  // text, so the same program, comments and print (the usual case on save).
  if (!printed.result.ok || printed.result.text == text || prints_faithfully(printed))
    return std::move(printed.result);
  FormatResult refused;
  // What a recovered hole printed did not read back as its tree: the hole is the fault.
  if (!printed.hole_problems.empty()) {
    refuse_with(refused, {}, printed.hole_problems);
    return refused;
  }
  refused.unfaithful = true;
  refused.diagnostics.push_back(Diagnostic::error(
      "the formatter could not print this program faithfully; the text is left as written", Span{}));
  return refused;
}

Formatter Formatter::with_comments(std::string_view text, std::vector<lex::Comment> comments) {
  SourceText source(text);
  std::vector<uint32_t> line_starts = lex::lex(source, 0).line_starts;
  return with_comments(std::move(source), std::move(comments), std::move(line_starts));
}

Formatter Formatter::with_comments(SourceText text, std::vector<lex::Comment> comments,
                                   std::vector<uint32_t> line_starts) {
  Formatter f;
  f.comments = std::move(comments);
  f.line_starts = std::move(line_starts);
  f.source = std::move(text);
  return f;
}

namespace {

// The anchors starting after each comment, found by walking forward: comments
// come in source order, so placement passes over the anchors once.
class AnchorCursor {
 public:
  explicit AnchorCursor(const std::vector<Anchor>& anchors) : anchors_(anchors), next_(anchors.begin()) {}

  std::vector<Anchor>::const_iterator first_after(uint32_t pos) {
    if (pos < last_) {
      next_ = std::upper_bound(anchors_.begin(), anchors_.end(), pos,
                               [](uint32_t p, const Anchor& a) { return p < a.start; });
    } else {
      while (next_ != anchors_.end() && next_->start <= pos) ++next_;
    }
    last_ = pos;
    return next_;
  }

 private:
  const std::vector<Anchor>& anchors_;
  std::vector<Anchor>::const_iterator next_;
  uint32_t last_ = 0;
};

// Files every comment at its key; `keyed` receives each filed comment too.
CommentState place_comments(const std::vector<Comment>& comments, const List<Stmt>& stmts,
                            const std::vector<uint32_t>& starts, const fmt::LineTable& lines,
                            const fmt::HuggedBodies& hugged, KeyedComments& keyed) {
  CommentState state;
  if (comments.empty()) return state;
  keyed.reserve(comments.size());
  std::unordered_set<uint32_t> trailing_keys;
  auto file = [&](uint32_t key, bool leading, const Comment& c) {
    if (!leading) trailing_keys.insert(key);
    keyed.push_back({key, leading, static_cast<uint32_t>(keyed.size()), c});
  };
  std::vector<Anchor> anchors = fmt::collect_anchors(stmts);
  AnchorCursor cursor(anchors);
  // Statements whose text begins left of their anchor (chains, calls): a
  // comment right above one belongs to it, not to an anchor inside it.
  std::vector<std::pair<uint32_t, uint32_t>> heads;  // (head, key), by head
  for (const Anchor& a : anchors)
    if (a.statement && a.left < a.start) heads.emplace_back(a.left, a.start);
  std::sort(heads.begin(), heads.end());
  auto statement_below = [&heads](uint32_t pos, uint32_t before) -> std::optional<uint32_t> {
    auto it = std::upper_bound(heads.begin(), heads.end(), std::make_pair(pos, UINT32_MAX));
    if (it == heads.end() || it->first >= before) return std::nullopt;
    return it->second;
  };
  auto line_index = [&lines](uint64_t pos) { return lines.line_of(pos); };
  // A comment above a hugged literal body goes with the statement that holds it.
  auto leading_key = [&hugged](const Anchor& next) {
    auto it = hugged.rekey.find(next.start);
    return it != hugged.rekey.end() ? it->second : next.start;
  };
  for (const Comment& c : comments) {
    auto next = cursor.first_after(c.span.start);
    if (c.own_line) {
      if (next == anchors.end()) {
        state.leftover.push_back(c);
        continue;
      }
      auto below = statement_below(c.span.end, next->start);
      file(below ? *below : leading_key(*next), true, c);
      continue;
    }
    uint32_t line = line_index(c.span.start);
    const Anchor* best = nullptr;
    uint64_t line_start = starts[line];
    auto on_line = next;
    while (on_line != anchors.begin() && std::prev(on_line)->start >= line_start) --on_line;
    for (auto it = on_line; it != next; ++it) {
      const Anchor& a = *it;
      if (!a.single_line || a.end > c.span.start) continue;
      if (line_index(a.start) != line) continue;
      if (line_index(a.end == 0 ? 0 : a.end - 1) != line) continue;
      // A statement on the line takes the comment at its end; an anchor inside
      // it, left of the statement's own, would pull the comment into a branch,
      // element or lambda body and break it there.
      if (best && best->statement != a.statement) {
        if (a.statement) best = &a;
        continue;
      }
      if (!best || a.left < best->left || (a.left == best->left && a.end > best->end)) best = &a;
    }
    if (best && !trailing_keys.count(best->start)) {
      file(best->start, false, c);
    } else if (next != anchors.end()) {
      file(leading_key(*next), true, c);
    } else {
      state.leftover.push_back(c);
    }
  }
  fmt::sort_by_key(keyed);
  state.filed = fmt::FiledComments(keyed);
  return state;
}

KeyedComments::const_iterator first_keyed_at(const KeyedComments& keyed, uint32_t from) {
  return std::lower_bound(keyed.begin(), keyed.end(), from,
                          [](const KeyedComment& k, uint32_t pos) { return k.key < pos; });
}

// The comments filed in [from, to), in source order.
KeyedComments comments_in(const KeyedComments& keyed, uint32_t from, uint32_t to) {
  KeyedComments out;
  for (auto it = first_keyed_at(keyed, from); it != keyed.end() && it->key < to; ++it)
    out.push_back(*it);
  std::sort(out.begin(), out.end(), [](const KeyedComment& a, const KeyedComment& b) {
    return a.comment.span.start < b.comment.span.start;
  });
  return out;
}

// Every comment printed once, whole: read back by the lexer, so that one
// comment's text at the end of another's, code swallowed by a comment that
// something follows on its line, or a comment that two printers both claimed,
// does not pass for it.
bool all_comments_printed(const KeyedComments& expected, std::string_view printed) {
  std::multiset<std::string_view> found;
  lex::LexedSource lexed = lex::lex(printed);
  for (const Comment& c : lexed.comments) found.insert(c.text);
  for (const KeyedComment& k : expected) {
    auto it = found.find(k.comment.text);
    if (it == found.end()) return false;
    found.erase(it);
  }
  return found.empty();
}

// The same check for a statement printed below its leading comments. Those
// stand alone on lines of their own above the code, so they read back as
// themselves whatever follows; only the code and its trailing comment need
// reading back, and not even that when they hold no comment to find.
bool statement_comments_printed(const KeyedComments& expected, uint32_t key, bool key_in_range,
                                const std::string& leading, const std::string& code) {
  if (!key_in_range || leading.empty()) return all_comments_printed(expected, leading + "\n" + code);
  KeyedComments rest;
  for (const KeyedComment& k : expected)
    if (!k.leading || k.key != key) rest.push_back(k);
  if (rest.empty() && code.find("//") == std::string::npos) return true;
  return all_comments_printed(rest, code);
}

// Takes the comments filed in [from, to) out of the state, except the leading
// ones of `keep`, which are already printed.
void hide_comments(CommentState& state, const KeyedComments& keyed, uint32_t from, uint32_t to,
                   uint32_t keep) {
  for (auto it = first_keyed_at(keyed, from); it != keyed.end() && it->key < to; ++it) {
    if (it->key != keep) state.filed.take_leading(it->key);
    state.filed.take_trailing(it->key);
  }
}

// Set while a statement's own text is formatted to check its trailing comment.
thread_local int self_check_depth = 0;

// A comment at the end of a multi-line statement's last line is filed, when the
// output is read again, at whatever construct ends that line, which may print it
// elsewhere; then it goes on a line of its own after the statement instead.
bool trailing_comment_stays(const std::string& text, const std::string& comment) {
  if (self_check_depth > 0) return true;
  std::string candidate = text + " " + comment + "\n";
  ++self_check_depth;
  Printed again = print_source(candidate);
  --self_check_depth;
  return again.result.ok && again.result.text == candidate;
}

// At the start of a line a minus is an operator, so a statement that begins
// with a negative literal would read back as a subtraction; parentheses keep
// the literal whole.
std::string guard_leading_literal(Context& ctx, const Stmt& s, std::string text) {
  auto* x = s.as<Stmt::ExprStmt>();
  if (!x || text.empty() || text[0] != '-') return text;
  const Expr& first = fmt::leftmost_operand(*x->expr);
  if (!first.is<Expr::IntLit>() && !first.is<Expr::FloatLit>()) return text;
  std::string literal = ctx.format_expr(first, false, "");
  if (!text.starts_with(literal)) return text;
  return "(" + literal + ")" + text.substr(literal.size());
}

void append_lines(std::vector<std::string>& lines, std::string& out) {
  for (const std::string& l : lines) out += l, out += '\n';
  lines.clear();
}

void strip_trailing_newlines(std::string& s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
}

// Where a top-level statement's comments are filed: from its head to the next
// statement's (from the start of the text for the first).
std::pair<uint32_t, uint32_t> statement_range(const std::vector<const Stmt*>& printed, std::size_t i) {
  uint32_t from = i == 0 ? 0 : stmt_head(*printed[i]);
  uint32_t to = i + 1 < printed.size() ? stmt_head(*printed[i + 1]) : UINT32_MAX;
  return {from, to};
}

// A large module's statements are printed ahead on worker threads. Printed
// with the memo empty, no comment pending above and only its own comments in
// view, as the pass over the module first prints it, a statement's text is a
// function of the statement alone: the pass takes it as if it had printed it,
// and prints again itself what comes out otherwise (a comment pending above,
// comments that did not read back).
constexpr std::size_t kAheadMinBytes = std::size_t{64} << 10;
constexpr std::size_t kAheadStatementsPerWorker = 256;
constexpr std::size_t kAheadBatch = 32;
constexpr unsigned kAheadMaxWorkers = 8;

unsigned ahead_workers(std::size_t statements, std::size_t text_bytes) {
  if (text_bytes < kAheadMinBytes || self_check_depth > 0) return 0;
  const std::size_t by_size = statements / kAheadStatementsPerWorker;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<std::size_t>({by_size, cores, kAheadMaxWorkers}));
}

std::vector<std::optional<std::string>> print_ahead(const Context& ctx, const std::vector<const Stmt*>& printed,
                                                    std::size_t text_bytes) {
  std::vector<std::optional<std::string>> ahead;
  const unsigned workers = ahead_workers(printed.size(), text_bytes);
  if (workers < 2) return ahead;
  ahead.resize(printed.size());
  std::atomic<std::size_t> next{0};
  auto work = [&]() {
    // A statement this worker could not print is printed by the pass itself.
    try {
      Context local = ctx;
      for (std::size_t begin; (begin = next.fetch_add(kAheadBatch)) < printed.size();) {
        for (std::size_t i = begin; i < std::min(begin + kAheadBatch, printed.size()); ++i) {
          auto [from, to] = statement_range(printed, i);
          local.visible_from = from;
          local.visible_to = to;
          local.comments_above = UINT32_MAX;
          ahead[i] = guard_leading_literal(local, *printed[i], local.format_stmt(*printed[i], ""));
          local.clear_memo();
        }
      }
    } catch (...) {
    }
  };
  std::vector<std::thread> threads;
  for (unsigned w = 1; w < workers; ++w) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer workers, or only this thread
    }
  }
  work();
  for (std::thread& t : threads) t.join();
  return ahead;
}

}  // namespace

std::string Formatter::format_module(const Program& program) const {
  Context ctx;
  ctx.line_starts = &line_starts;
  ctx.lines = fmt::LineTable(line_starts);
  ctx.source = &source;
  fmt::HuggedBodies hugged = fmt::collect_hugged_bodies(program.stmts);
  KeyedComments keyed;
  ctx.comments = place_comments(comments, program.stmts, line_starts, ctx.lines, hugged, keyed);
  ctx.hugged = std::move(hugged.set);

  std::vector<const Stmt*> printed;
  for (const Stmt& s : program.stmts)
    if (!is_null_stmt(s)) printed.push_back(&s);

  std::vector<std::optional<std::string>> ahead = print_ahead(ctx, printed, source.bytes().size());

  std::string out;
  out.reserve(source.bytes().size() + source.bytes().size() / 8);
  std::vector<std::string> lines;
  std::vector<PendingLine> group;
  bool first = true;
  bool comments_follow = false;  // the last statement's comments went below it
  // Comments that go below a statement. Read again they are filed at the next
  // statement, or inside it when its left operand holds an anchor; they then
  // wait until after that statement, as that one's own would.
  std::vector<std::string> below;
  auto grabs_comments_above = [](const Stmt& s) {
    auto* x = s.as<Stmt::ExprStmt>();
    return x && fmt::has_anchor_before_start(*x->expr);
  };
  for (std::size_t i = 0; i < printed.size(); ++i) {
    const Stmt& s = *printed[i];
    uint32_t key = stmt_key(s);
    uint32_t head = stmt_head(s);
    auto [from, to] = statement_range(printed, i);
    ctx.visible_from = from;
    ctx.visible_to = to;
    ctx.comments_above = comments_follow ? key : UINT32_MAX;
    comments_follow = false;
    if (!first && ctx.blank_line_before(ctx.first_leading_comment_start(key, head))) {
      fmt::flush_statement_group(group, lines);
      lines.emplace_back();
    }
    std::string leading = ctx.leading_comments_text(key, "");
    if (!leading.empty()) {
      fmt::flush_statement_group(group, lines);
      strip_trailing_newlines(leading);
      lines.push_back(leading);
      if (ctx.blank_after_leading_comments(key, head)) lines.emplace_back();
    }
    const bool printed_ahead = i < ahead.size() && ahead[i] && ctx.comments_above == UINT32_MAX;
    std::string text = printed_ahead ? std::move(*ahead[i]) : guard_leading_literal(ctx, s, ctx.format_stmt(s, ""));
    std::string comment = ctx.trailing_comment_text(key);
    // A comment that no rule printed, or that code would follow on its line, is
    // taken out: the statement is printed without the comments filed inside it,
    // which then follow it on lines of their own.
    std::vector<Comment> lost;
    KeyedComments expected = comments_in(keyed, from, to);
    if (!expected.empty() &&
        !statement_comments_printed(expected, key, key >= from && key < to, leading,
                                    comment.empty() ? text : text + " " + comment)) {
      hide_comments(ctx.comments, keyed, from, to, key);
      ctx.clear_memo();
      text = guard_leading_literal(ctx, s, ctx.format_stmt(s, ""));
      comment.clear();
      std::span<const Comment> kept = ctx.comments.leading_at(key);
      for (const KeyedComment& e : expected) {
        const Comment& c = e.comment;
        bool printed = false;
        for (const Comment& k : kept) printed = printed || k.span.start == c.span.start;
        if (!printed) lost.push_back(c);
      }
    }
    if (!comment.empty() && fmt::ends_in_blank_line(text)) {
      fmt::flush_statement_group(group, lines);
      lines.push_back(text);
      below.push_back(comment);
    } else if (fmt::has_newline(text)) {
      fmt::flush_statement_group(group, lines);
      if (comment.empty()) {
        lines.push_back(text);
      } else if (trailing_comment_stays(text, comment)) {
        lines.push_back(text + " " + comment);
      } else {
        lines.push_back(text);
        below.push_back(comment);
      }
    } else {
      bool binding = s.is<Stmt::Val>() || s.is<Stmt::Var>();
      group.push_back(PendingLine{text, comment, ctx.comment_aligned_at(key),
                                  binding && ctx.equals_aligned_at(key), binding});
    }
    ctx.clear_memo();
    for (const Comment& c : lost) below.emplace_back(c.text);
    if (!below.empty() && !(i + 1 < printed.size() && grabs_comments_above(*printed[i + 1]))) {
      fmt::flush_statement_group(group, lines);
      for (std::string& c : below) lines.push_back(std::move(c));
      below.clear();
      comments_follow = true;
    }
    first = false;
    // Lines before a pending group are final: move them out as they come, so
    // the output is not held twice.
    if (group.empty()) append_lines(lines, out);
  }
  fmt::flush_statement_group(group, lines);
  append_lines(lines, out);
  // Comments filed at statements that print nothing would be lost otherwise.
  if (printed.empty())
    for (const KeyedComment& k : keyed) out += k.comment.text, out += '\n';
  for (const Comment& c : ctx.comments.leftover) out += c.text, out += '\n';
  return out;
}

}  // namespace kiv::parse
