// Entry point and top level: refuse unparsable text, place the comments, print
// the top-level statements with their blank lines and comments.
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "context.hpp"
#include "kiv/common/huge_pages.hpp"
#include "kiv/lex/lexer.hpp"
#include "kiv/parse/formatter.hpp"
#include "parser/parser.hpp"
#include "read_back.hpp"
#include "same_comments.hpp"
#include "same_tree.hpp"

namespace kiv::parse {

using fmt::Anchor;
using fmt::Comment;
using fmt::CommentState;
using fmt::Context;
using fmt::is_null_stmt;
using fmt::KeyedComment;
using fmt::KeyedComments;
using fmt::PendingLine;
using fmt::stmt_head;
using fmt::stmt_key;

namespace {

// One run of the printers over one text, with what the check of its output reads.
struct Printed {
  FormatResult result;
  Program own_program;                 // when the formatter parsed the text itself
  const Program* program = nullptr;    // the tree printed: `own_program` or the caller's
  std::optional<Formatter> formatter;  // when the text parsed
  Diagnostics hole_problems;           // of holes whose recovered tree was printed
  // The output read back as the program while it was printed; false when
  // that was not tried or did not settle it.
  bool read_back = false;
};

// Prints the module, reading the output back beside the printing when the
// text is large enough for that to pay; `read_back` says whether that settled
// that the output is faithful.
std::string print_module(const Formatter& formatter, const Program& program, bool* read_back);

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

// Prints a parse, or refuses it with its problems.
void print_parse(Printed& printed, const ParsedSource& parsed, SourceText source, HoleProblems holes) {
  const bool hole_refused = parsed.hole_tokens_unread || holes == HoleProblems::Refused;
  if (!parsed.diagnostics.empty() || (hole_refused && !parsed.hole_diagnostics.empty())) {
    refuse_with(printed.result, parsed.diagnostics, parsed.hole_diagnostics);
    return;
  }
  printed.hole_problems = parsed.hole_diagnostics;
  printed.program = &parsed.program;
  printed.formatter = Formatter::with_comments(std::move(source), parsed.comments, parsed.line_starts);
  printed.result.text = print_module(*printed.formatter, parsed.program, &printed.read_back);
  printed.result.ok = true;
}

Printed print_source(std::string_view text, HoleProblems holes = HoleProblems::Refused) {
  // One checked view of the text serves the lexer and the printers.
  SourceText source_text(text);
  Printed printed;
  std::vector<lex::Comment> comments;
  std::vector<uint32_t> line_starts;
  Diagnostics diagnostics, hole_diagnostics;
  bool hole_tokens_unread = false;
  {
    // The parser, and what it keeps of the lexer's tables, goes before printing.
    lex::LexedSource source = lex::lex(source_text, 0);
    comments = std::move(source.comments);
    line_starts = source.line_starts;  // the parser reads columns from them
    Parser parser(std::move(source));
    parser.release_tokens_as_read();
    printed.own_program = parser.parse_module();
    diagnostics = std::move(parser.diagnostics);
    hole_diagnostics = std::move(parser.hole_diagnostics);
    hole_tokens_unread = parser.hole_tokens_unread;
  }
  const ParsedSource parsed{.text = text,
                            .program = printed.own_program,
                            .diagnostics = diagnostics,
                            .hole_diagnostics = hole_diagnostics,
                            .hole_tokens_unread = hole_tokens_unread,
                            .comments = comments,
                            .line_starts = line_starts};
  print_parse(printed, parsed, std::move(source_text), holes);
  return printed;
}

bool same_comments(const std::vector<lex::Comment>& a, const std::vector<lex::Comment>& b) {
  return a.size() == b.size() &&
         fmt::same_texts_in_any_order(
             a.size(), [&](std::size_t i) { return a[i].text; }, [&](std::size_t i) { return b[i].text; });
}

// The output must read back as the same program with the same comments. The
// printers are checked rather than trusted: a text they would spoil is left as
// the user wrote it. Reading back is enough: what the text means is its tree
// and its comments. Printing it once more, to see that it prints as itself,
// would cost a second format every time; that the printers are stable is what
// the tests hold them to, formatting every input twice.
// Neither tree is held whole meanwhile: the printed one is kept as its code, a
// fraction of its size, and the output's is compared one statement at a time.
bool prints_faithfully(Printed& first) {
  const fmt::TreeCode code(*first.program);
  if (first.program == &first.own_program) {
    first.own_program.arena.release_to_system();  // the names stay: the comments' texts are among them
    first.own_program.stmts = {};
  }
  first.formatter->line_starts = {};
  SourceText output(first.result.text);
  lex::LexedSource lexed = lex::lex(output, 0);
  if (!same_comments(first.formatter->comments, lexed.comments)) return false;
  Parser parser(std::move(lexed));
  parser.release_tokens_as_read();
  fmt::TreeCode::Follower follower(code);
  const bool same = parser.parse_each_statement([&](const Stmt& s) { return follower.statement(s); });
  return same && follower.at_end();
}

// A text that prints as itself needs no check: read again it is the same
// text, so the same program, comments and print (the usual case on save).
FormatResult checked(Printed& printed, std::string_view text) {
  if (!printed.result.ok || printed.result.text == text || printed.read_back || prints_faithfully(printed))
    return std::move(printed.result);
  FormatResult refused;
  // What a recovered hole printed did not read back as its tree: the hole is the fault.
  if (!printed.hole_problems.empty()) {
    refuse_with(refused, {}, printed.hole_problems);
    return refused;
  }
  refused.unfaithful = true;
  refused.diagnostics.push_back(
      Diagnostic::error("the formatter could not print this program faithfully; the text is left as written", Span{}));
  return refused;
}

}  // namespace

FormatResult format_source(std::string_view text) {
  Printed printed = print_source(text, HoleProblems::RecoveredAllowed);
  return checked(printed, text);
}

FormatResult format_parsed(const ParsedSource& parsed) {
  Printed printed;
  print_parse(printed, parsed, SourceText(parsed.text), HoleProblems::RecoveredAllowed);
  return checked(printed, parsed.text);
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
  reserve_populated(keyed, comments.size());
  std::unordered_set<uint32_t> trailing_keys;
  auto file = [&](uint32_t key, bool leading, const Comment& c) {
    if (!leading) trailing_keys.insert(key);
    keyed.push_back({key, leading, static_cast<uint32_t>(keyed.size()), c});
  };
  std::vector<Anchor> anchors = fmt::collect_anchors(stmts);
  AnchorCursor cursor(anchors);
  // Constructs whose text begins left of their anchor (chains, calls), be they
  // statements or the body of a lambda: a comment right above one belongs to
  // it, not to an anchor inside it. Printed above such a body, a comment that
  // went to the next anchor instead would move into it on the next format.
  std::vector<std::pair<uint32_t, uint32_t>> heads;  // (head, key), by head
  for (const Anchor& a : anchors)
    if (a.left < a.start) heads.emplace_back(a.left, a.start);
  std::sort(heads.begin(), heads.end());
  auto construct_below = [&heads](uint32_t pos, uint32_t before) -> std::optional<uint32_t> {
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
      auto below = construct_below(c.span.end, next->start);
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
  for (auto it = first_keyed_at(keyed, from); it != keyed.end() && it->key < to; ++it) out.push_back(*it);
  std::sort(out.begin(), out.end(),
            [](const KeyedComment& a, const KeyedComment& b) { return a.comment.span.start < b.comment.span.start; });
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
void hide_comments(CommentState& state, const KeyedComments& keyed, uint32_t from, uint32_t to, uint32_t keep) {
  for (auto it = first_keyed_at(keyed, from); it != keyed.end() && it->key < to; ++it) {
    if (it->key != keep) state.filed.take_leading(it->key);
    state.filed.take_trailing(it->key);
  }
}

// The comment filed inside the statement that ends its printed text, taken
// off the text; empty when none does.
std::string take_final_comment(std::string& text, const KeyedComments& filed) {
  for (const KeyedComment& k : filed) {
    if (k.leading) continue;
    const std::string_view c = k.comment.text;
    if (text.size() <= c.size() || !text.ends_with(c) || text[text.size() - c.size() - 1] != ' ') continue;
    text.resize(text.size() - c.size() - 1);
    return std::string(c);
  }
  return {};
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
// statement's (from the start of the text for the first). `heads` holds each
// printed statement's head, found once: the pass and the workers ask for
// every statement's range.
std::pair<uint32_t, uint32_t> statement_range(const std::vector<uint32_t>& heads, std::size_t i) {
  uint32_t from = i == 0 ? 0 : heads[i];
  uint32_t to = i + 1 < heads.size() ? heads[i + 1] : UINT32_MAX;
  return {from, to};
}

// A large module's statements are printed ahead on worker threads. Printed
// with the memo empty, no comment pending above and only its own comments in
// view, as the pass over the module first prints it, a statement's text is a
// function of the statement alone: the pass takes it as if it had printed it,
// and prints again itself what comes out otherwise (a comment pending above,
// comments that did not read back). The workers keep a bounded window ahead of
// the pass, so only that window's texts wait at any time, not the module's.
constexpr std::size_t kAheadMinBytes = std::size_t{64} << 10;
constexpr std::size_t kAheadStatementsPerWorker = 256;
constexpr std::size_t kAheadBatch = 32;
constexpr std::size_t kAheadWindowBatches = 64;
constexpr std::size_t kAheadRingBatches = kAheadWindowBatches + 1;
constexpr std::size_t kAheadWakeBatches = 16;
constexpr unsigned kAheadMaxWorkers = 8;

unsigned ahead_workers(std::size_t statements, std::size_t text_bytes) {
  if (text_bytes < kAheadMinBytes || self_check_depth > 0) return 0;
  const std::size_t by_size = statements / kAheadStatementsPerWorker;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<std::size_t>({by_size, cores, kAheadMaxWorkers}));
}

class AheadPrinter {
 public:
  // `ctx` as the pass starts with it, its comments not yet taken from.
  AheadPrinter(const Context& ctx, const std::vector<const Stmt*>& printed, const std::vector<uint32_t>& heads,
               std::size_t text_bytes)
      : printed_(printed), heads_(heads), batches_((printed.size() + kAheadBatch - 1) / kAheadBatch) {
    const unsigned workers = ahead_workers(printed.size(), text_bytes);
    if (workers < 2) return;
    texts_.resize(kAheadRingBatches * kAheadBatch);
    states_ = std::make_unique<std::atomic<uint8_t>[]>(batches_);
    // Copied here, before the pass changes its own context.
    contexts_.assign(workers - 1, ctx);
    for (Context& local : contexts_) {
      try {
        threads_.emplace_back([this, &local] { work(local); });
      } catch (const std::system_error&) {
        break;  // fewer workers, or none
      }
    }
  }

  ~AheadPrinter() {
    stopping_.store(true);
    taken_.store(batches_);
    taken_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  AheadPrinter(const AheadPrinter&) = delete;
  AheadPrinter& operator=(const AheadPrinter&) = delete;

  // The text of statement `i` when a worker printed it; the pass asks for the
  // statements in order. A batch no worker has begun is left to the pass.
  std::optional<std::string> take(std::size_t i) {
    if (threads_.empty()) return std::nullopt;
    const std::size_t batch = i / kAheadBatch;
    if (i % kAheadBatch == 0) {
      taken_.store(batch);
      // Waking costs a system call: only for a worker that waits, and once
      // the window has moved on by a part of itself worth a worker's while.
      if (batch % kAheadWakeBatches == 0 && workers_waiting_.load() > 0) taken_.notify_all();
      uint8_t open = kOpen;
      states_[batch].compare_exchange_strong(open, kPass);
    }
    uint8_t state = states_[batch].load();
    if (state == kWorker) {
      pass_waiting_.store(true);
      for (state = states_[batch].load(); state == kWorker; state = states_[batch].load()) states_[batch].wait(kWorker);
      pass_waiting_.store(false);
    }
    if (state != kDone) return std::nullopt;
    // Emptied, so that a worker that fails in a later batch using this room
    // leaves nothing behind for the pass to take.
    return std::exchange(text_of(i), std::nullopt);
  }

 private:
  enum : uint8_t { kOpen, kWorker, kDone, kPass };

  // Batches more than a window apart share their room.
  std::optional<std::string>& text_of(std::size_t i) {
    return texts_[(i / kAheadBatch) % kAheadRingBatches * kAheadBatch + i % kAheadBatch];
  }

  void work(Context& local) {
    while (!stopping_.load()) {
      const std::size_t batch = next_.fetch_add(1);
      if (batch >= batches_) return;
      if (batch >= taken_.load() + kAheadWindowBatches) {
        workers_waiting_.fetch_add(1);
        for (std::size_t t = taken_.load(); batch >= t + kAheadWindowBatches && !stopping_.load(); t = taken_.load())
          taken_.wait(t);
        workers_waiting_.fetch_sub(1);
      }
      if (stopping_.load()) return;
      uint8_t open = kOpen;
      if (!states_[batch].compare_exchange_strong(open, kWorker)) continue;
      const bool printed = print_batch(local, batch);
      states_[batch].store(kDone);
      if (pass_waiting_.load()) states_[batch].notify_all();
      if (!printed) return;
    }
  }

  // A statement this worker could not print is printed by the pass itself.
  bool print_batch(Context& local, std::size_t batch) {
    try {
      const std::size_t end = std::min((batch + 1) * kAheadBatch, printed_.size());
      for (std::size_t i = batch * kAheadBatch; i < end; ++i) {
        auto [from, to] = statement_range(heads_, i);
        local.visible_from = from;
        local.visible_to = to;
        local.comments_above = UINT32_MAX;
        text_of(i) = guard_leading_literal(local, *printed_[i], local.format_stmt(*printed_[i], ""));
        local.clear_memo();
      }
      return true;
    } catch (...) {
      return false;
    }
  }

  const std::vector<const Stmt*>& printed_;
  const std::vector<uint32_t>& heads_;
  const std::size_t batches_;
  std::vector<std::optional<std::string>> texts_;  // a ring of batches
  std::unique_ptr<std::atomic<uint8_t>[]> states_;
  std::atomic<std::size_t> next_{0};   // the next batch a worker looks at
  std::atomic<std::size_t> taken_{0};  // the batch the pass is at
  std::atomic<bool> stopping_{false};
  std::atomic<unsigned> workers_waiting_{0};
  std::atomic<bool> pass_waiting_{false};
  std::vector<Context> contexts_;
  std::vector<std::thread> threads_;
};

// The output is cut for the read-back check into pieces of about this size;
// a few per worker wait at most.
constexpr std::size_t kReadBackPieceBytes = std::size_t{32} << 10;
constexpr unsigned kReadBackMaxWorkers = 4;

unsigned read_back_workers(std::size_t text_bytes) {
  if (text_bytes < kAheadMinBytes || self_check_depth > 0) return 0;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min(cores / 2, kReadBackMaxWorkers);
}

}  // namespace

std::string Formatter::format_module(const Program& program) const { return print_module(*this, program, nullptr); }

namespace {

std::string print_module(const Formatter& formatter, const Program& program, bool* read_back) {
  const std::vector<lex::Comment>& comments = formatter.comments;
  const std::vector<uint32_t>& line_starts = formatter.line_starts;
  const SourceText& source = formatter.source;
  Context ctx;
  ctx.line_starts = &line_starts;
  ctx.lines = fmt::LineTable(line_starts);
  ctx.source = &source;
  fmt::HuggedBodies hugged = fmt::collect_hugged_bodies(program.stmts);
  KeyedComments keyed;
  const CommentState placed = place_comments(comments, program.stmts, line_starts, ctx.lines, hugged, keyed);
  ctx.comments = &placed;
  ctx.hugged = &hugged.set;

  std::vector<const Stmt*> printed;
  std::vector<uint32_t> heads;
  for (const Stmt& s : program.stmts) {
    if (is_null_stmt(s)) continue;
    printed.push_back(&s);
    heads.push_back(stmt_head(s));
  }

  AheadPrinter ahead(ctx, printed, heads, source.bytes().size());
  CommentState own = placed;
  ctx.comments = &own;

  std::string out;
  out.reserve(source.bytes().size() + source.bytes().size() / 8);
  // The output is about as long as the source: its pages are faulted in at once.
  populate_for_writing(out.data(), std::min(out.capacity(), source.bytes().size()));
  const unsigned checkers = read_back ? read_back_workers(source.bytes().size()) : 0;
  std::optional<fmt::ReadBack> checking;
  if (checkers > 0) checking.emplace(comments, checkers);
  std::size_t piece_from = 0;  // where the piece being printed starts, in `out` and in `printed`
  std::size_t piece_first = 0;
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
    uint32_t head = heads[i];
    auto [from, to] = statement_range(heads, i);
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
    std::optional<std::string> early = ahead.take(i);
    const bool printed_ahead = early && ctx.comments_above == UINT32_MAX;
    std::string text = printed_ahead ? std::move(*early) : guard_leading_literal(ctx, s, ctx.format_stmt(s, ""));
    std::string comment = ctx.trailing_comment_text(key);
    // A comment that no rule printed, or that code would follow on its line, is
    // taken out: the statement is printed without the comments filed inside it,
    // which then follow it on lines of their own.
    std::vector<Comment> lost;
    KeyedComments expected = comments_in(keyed, from, to);
    if (!expected.empty() && !statement_comments_printed(expected, key, key >= from && key < to, leading,
                                                         comment.empty() ? text : text + " " + comment)) {
      hide_comments(own, keyed, from, to, key);
      ctx.clear_memo();
      text = guard_leading_literal(ctx, s, ctx.format_stmt(s, ""));
      comment.clear();
      std::span<const Comment> kept = own.leading_at(key);
      for (const KeyedComment& e : expected) {
        const Comment& c = e.comment;
        bool printed = false;
        for (const Comment& k : kept) printed = printed || k.span.start == c.span.start;
        if (!printed) lost.push_back(c);
      }
    }
    // A comment that a printer inside a multi-line statement put at the end of
    // its last line reads back as the statement's own, so it is taken as one:
    // it stays there only when the statement formats to itself with it.
    if (comment.empty() && lost.empty() && fmt::has_newline(text)) comment = take_final_comment(text, expected);
    if (!comment.empty() && fmt::ends_in_blank_line(text)) {
      fmt::flush_statement_group(group, lines);
      lines.push_back(std::move(text));
      below.push_back(std::move(comment));
    } else if (fmt::has_newline(text)) {
      fmt::flush_statement_group(group, lines);
      if (comment.empty()) {
        lines.push_back(std::move(text));
      } else if (trailing_comment_stays(text, comment)) {
        lines.push_back(text + " " + comment);
      } else {
        lines.push_back(std::move(text));
        below.push_back(std::move(comment));
      }
    } else {
      bool binding = s.is<Stmt::Val>() || s.is<Stmt::Var>();
      group.push_back(PendingLine{std::move(text), std::move(comment), ctx.comment_aligned_at(key),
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
    if (checking && group.empty() && below.empty() && out.size() - piece_from >= kReadBackPieceBytes &&
        i + 1 < printed.size() && fmt::opens_with_declaration(*printed[i + 1])) {
      checking->add(out.substr(piece_from), std::span(printed).subspan(piece_first, i + 1 - piece_first));
      piece_from = out.size();
      piece_first = i + 1;
    }
  }
  fmt::flush_statement_group(group, lines);
  append_lines(lines, out);
  // Comments filed at statements that print nothing would be lost otherwise.
  if (printed.empty())
    for (const KeyedComment& k : keyed) out += k.comment.text, out += '\n';
  for (const Comment& c : own.leftover) out += c.text, out += '\n';
  // With no cut made, the output is one piece: the whole-output check after
  // printing reads it the same way, and is skipped for a text that printed as
  // itself.
  if (checking && piece_first > 0) {
    checking->add(out.substr(piece_from), std::span(printed).subspan(piece_first));
    *read_back = checking->finish();
  }
  return out;
}

}  // namespace

}  // namespace kiv::parse
