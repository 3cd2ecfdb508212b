#pragma once

// Whether two parsed programs are the same tree, spans aside. `null` statements
// do not count, nor a block that holds nothing else around its result: the
// formatter drops those on purpose. Patterns compare as printed.
//
// A tree is compared through its code: the tree written out as bytes, which two
// programs share exactly when they are the same tree. The code of a large tree
// is a fraction of the tree's size, so the formatter keeps the code instead of
// the tree while it reads its own output back.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "kiv/parse/program.hpp"

namespace kiv::parse::fmt {

class TreeCode {
 public:
  explicit TreeCode(const Program& program);
  // The code of some top-level statements, as if they were a whole program's.
  explicit TreeCode(std::span<const Stmt* const> stmts);
  // Whether `program` is the same tree, stopping at the first difference.
  bool matches(const Program& program) const;
  std::size_t size() const { return size_; }

  // The same comparison one top-level statement at a time, for a tree that is
  // never whole: `statement` for each in order, then `at_end`.
  class Follower {
   public:
    explicit Follower(const TreeCode& code);
    ~Follower();
    Follower(const Follower&) = delete;
    Follower& operator=(const Follower&) = delete;
    bool statement(const Stmt& s);  // false from the first difference on
    bool at_end();

   private:
    struct State;
    std::unique_ptr<State> state_;
  };

 private:
  friend class CodeWriter;
  friend class CodeReader;
  // In pieces small enough to come from memory the heap already holds (what
  // printing freed) rather than from fresh pages, and never copied to grow.
  static constexpr std::size_t kChunk = 4096;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t size_ = 0;
};

bool same_tree(const Program& a, const Program& b);

}  // namespace kiv::parse::fmt
