// Pieces of the output read back on worker threads while the rest is printed.
#include "read_back.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <utility>

#include "kiv/lex/lexer.hpp"
#include "parser/parser.hpp"
#include "same_comments.hpp"
#include "same_tree.hpp"

namespace kiv::parse::fmt {

namespace {

// Pieces waiting beyond this are read by the pass itself, so the output never
// waits for the workers in more than a few pieces' worth of copies.
constexpr std::size_t kMaxQueuedPerWorker = 8;
// Waking a worker costs a system call, and the woken thread may take the
// pass's own core: idle workers are woken once this many pieces wait.
constexpr std::size_t kWakeAtQueued = 8;

// The token before the Dedents that close the text, and its Eof.
const lex::Token* last_real_token(const lex::TokenBuffer& tokens) {
  std::size_t end = tokens.size();
  if (end > 0 && tokens[end - 1].kind == lex::TokenKind::Eof) --end;
  while (end > 0 && tokens[end - 1].kind == lex::TokenKind::Dedent) --end;
  return end > 0 ? &tokens[end - 1] : nullptr;
}

}  // namespace

bool opens_with_declaration(const Stmt& s) {
  return s.is<Stmt::Val>() || s.is<Stmt::Var>() || s.is<Stmt::TypeDecl>() || s.is<Stmt::Import>() ||
         s.is<Stmt::ForeignImport>();
}

ReadBack::ReadBack(const std::vector<lex::Comment>& comments, unsigned workers) : comments_(comments) {
  for (unsigned i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer workers; the pass reads what they leave
    }
  }
}

ReadBack::~ReadBack() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    failed_ = true;  // nothing more is read
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

// The piece's tokens must match the whole text's: it has to end at a line end
// the lexer reached outside brackets and strings (a Newline token is made only
// there), and begin, if it is not the first, with a declaration at column 1.
void ReadBack::read(Piece& piece) {
  lex::LexedSource lexed = lex::lex(piece.text);
  piece.text = {};
  const lex::TokenBuffer& tokens = lexed.tokens;
  piece.opens_at_declaration =
      !tokens.empty() && lex::is_declaration_keyword(tokens[0].kind) && lexed.column(tokens[0]) == 1;
  const lex::Token* last = last_real_token(tokens);
  piece.closes_at_line_end = last && last->kind == lex::TokenKind::Newline;
  piece.comment_ends.reserve(lexed.comments.size());
  for (const lex::Comment& c : lexed.comments) {
    piece.comment_texts += c.text;
    piece.comment_ends.push_back(static_cast<uint32_t>(piece.comment_texts.size()));
  }
  const TreeCode code(piece.expected);
  TreeCode::Follower follower(code);
  Parser parser(std::move(lexed));
  parser.release_tokens_as_read();
  const bool parsed = parser.parse_each_statement([&](const Stmt& s) { return follower.statement(s); });
  piece.same_tree = parsed && follower.at_end();
}

void ReadBack::run(Piece& piece) {
  try {
    read(piece);
  } catch (...) {
    piece.same_tree = false;  // out of memory: not known, so not read back
  }
  done(piece);
}

ReadBack::Piece* ReadBack::take(std::unique_lock<std::mutex>&) {
  if (queue_.empty() || failed_) return nullptr;
  Piece* piece = queue_.front();
  queue_.pop_front();
  ++reading_;
  return piece;
}

void ReadBack::done(Piece& piece) {
  std::lock_guard lock(mutex_);
  --reading_;
  piece.read = true;
  if (!piece.same_tree) failed_ = true;
  settle();
  if (reading_ == 0) idle_.notify_all();
}

// A piece holds the comments that follow those of the pieces before it, in any
// order: the printers move a comment only within its statement. One moved
// further fails the check, and the whole text is read back instead.
void ReadBack::settle() {
  while (!failed_ && !pieces_.empty() && pieces_.front()->read) {
    const Piece& p = *pieces_.front();
    if (settled_any_ && !(last_closes_at_line_end_ && p.opens_at_declaration)) {
      failed_ = true;
      return;
    }
    if (!same_comments(p)) {
      failed_ = true;
      return;
    }
    comments_settled_ += p.comment_ends.size();
    settled_any_ = true;
    last_closes_at_line_end_ = p.closes_at_line_end;
    pieces_.pop_front();
  }
}

void ReadBack::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++waiting_;
    wake_.wait(lock, [this] { return closing_ || failed_ || !queue_.empty(); });
    --waiting_;
    Piece* piece = take(lock);
    if (!piece) {
      if (closing_ || failed_) return;
      continue;
    }
    lock.unlock();
    run(*piece);
    lock.lock();
  }
}

void ReadBack::add(std::string text, std::span<const Stmt* const> expected) {
  auto piece = std::make_unique<Piece>();
  piece->text = std::move(text);
  piece->expected = expected;
  Piece* own = nullptr;
  bool wake = false;
  {
    std::unique_lock lock(mutex_);
    if (failed_) return;
    // Kept before it is queued: were the keeping to fail, no worker may hold it.
    Piece* queued = piece.get();
    pieces_.push_back(std::move(piece));
    queue_.push_back(queued);
    wake = waiting_ > 0 && queue_.size() >= kWakeAtQueued;
    if (threads_.empty() || queue_.size() > kMaxQueuedPerWorker * threads_.size()) own = take(lock);
  }
  if (wake) wake_.notify_all();
  if (own) run(*own);
}

// The piece's comments are the program's that follow those settled, in any order.
bool ReadBack::same_comments(const Piece& p) const {
  const std::size_t count = p.comment_ends.size();
  if (count > comments_.size() - comments_settled_) return false;
  const lex::Comment* written = comments_.data() + comments_settled_;
  return same_texts_in_any_order(
      count, [&](std::size_t i) { return written[i].text; }, [&](std::size_t i) { return p.comment(i); });
}

bool ReadBack::finish() {
  std::unique_lock lock(mutex_);
  closing_ = true;
  wake_.notify_all();
  // The workers finish what they hold; the pass reads the rest beside them.
  while (Piece* piece = take(lock)) {
    lock.unlock();
    run(*piece);
    lock.lock();
  }
  idle_.wait(lock, [this] { return reading_ == 0; });
  return !failed_ && pieces_.empty() && comments_settled_ == comments_.size();
}

}  // namespace kiv::parse::fmt
