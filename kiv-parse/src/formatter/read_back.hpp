#pragma once

// The read-back check of a large output, run while the output is printed: the
// text is cut into pieces before top-level declarations, and workers lex, parse
// and compare each piece with the statements it should hold.
//
// A piece read alone reads as it does inside the whole text when the piece
// before it ends the way a fresh lex starts (at a line end outside every
// bracket and string) and it begins with a declaration keyword at the start of
// a line, which no construct continues into. The check holds the pieces to
// both, so its yes stands for the whole text. Its no only means "not known":
// the caller then reads the whole output back as one.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kiv/lex/comment.hpp"
#include "kiv/parse/syntax.hpp"

namespace kiv::parse::fmt {

// Whether a top-level statement prints beginning with a declaration keyword.
bool opens_with_declaration(const Stmt& s);

class ReadBack {
 public:
  // `comments`: those of the printed program, in source order; they outlive the check.
  ReadBack(const std::vector<lex::Comment>& comments, unsigned workers);
  ~ReadBack();
  ReadBack(const ReadBack&) = delete;
  ReadBack& operator=(const ReadBack&) = delete;

  // The next piece of the output, which should read back as `expected` (a
  // printed program's statements, which outlive the check).
  void add(std::string text, std::span<const Stmt* const> expected);
  // Whether every piece read back as its statements, and the comments as the
  // program's. Reads what is left itself.
  bool finish();

 private:
  struct Piece {
    std::string text;
    std::span<const Stmt* const> expected;
    bool same_tree = false;
    bool opens_at_declaration = false;
    bool closes_at_line_end = false;
    bool read = false;
    // The comments read, one after another, and where each ends.
    std::string comment_texts;
    std::vector<uint32_t> comment_ends;
    std::string_view comment(std::size_t i) const {
      const uint32_t from = i == 0 ? 0 : comment_ends[i - 1];
      return std::string_view(comment_texts).substr(from, comment_ends[i] - from);
    }
  };

  static void read(Piece& piece);
  void run(Piece& piece);  // reads it, then `done`
  void work();
  // A queued piece, or null; the caller reads it and calls `done`.
  Piece* take(std::unique_lock<std::mutex>& lock);
  void done(Piece& piece);
  // Under the lock: compares the comments of the pieces read, in order, and
  // lets go of them.
  void settle();
  bool same_comments(const Piece& piece) const;

  const std::vector<lex::Comment>& comments_;
  std::mutex mutex_;
  std::deque<std::unique_ptr<Piece>> pieces_;  // not yet settled, in order
  std::size_t comments_settled_ = 0;
  bool settled_any_ = false;
  bool last_closes_at_line_end_ = false;  // of the piece settled last
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Piece*> queue_;
  unsigned reading_ = 0;  // pieces taken and not done
  unsigned waiting_ = 0;  // workers waiting for a piece
  bool failed_ = false;   // a piece did not read back: the rest need not be read
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kiv::parse::fmt
