#pragma once

// The comments placed at their keys, looked up by position. Printing asks at
// nearly every node; most positions hold none, and the rest are met in source
// order. So every key has a bit, the filed comments lie in one array sorted by
// key, and a lookup counts the bits before its own to find its entry.
// Copies share the keys and the comments, which never change once filed, and
// have entries of their own to take comments out of.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "kiv/lex/comment.hpp"

namespace kiv::parse::fmt {

// One placed comment: filed above the node starting at `key` (leading) or at
// the end of its line (trailing).
struct KeyedComment {
  uint32_t key;
  bool leading;
  uint32_t seq;  // order of filing, which breaks ties between equal keys
  lex::Comment comment;
};
using KeyedComments = std::vector<KeyedComment>;

// Sorts by key; within one key the leading comments keep their order and come
// before the trailing one.
void sort_by_key(KeyedComments& keyed);

class FiledComments {
 public:
  FiledComments() = default;
  // `keyed` sorted by `sort_by_key`, at most one trailing comment per key.
  explicit FiledComments(const KeyedComments& keyed);

  // Empty when none are filed (or they were taken out).
  std::span<const lex::Comment> leading_at(uint32_t pos) const;
  const lex::Comment* trailing_at(uint32_t pos) const;  // null when none

  void take_leading(uint32_t pos);
  void take_trailing(uint32_t pos);

 private:
  struct Entry {
    uint32_t first = 0;     // index of the first leading comment
    uint32_t leading = 0;   // how many
    int32_t trailing = -1;  // index of the trailing comment, or -1
  };
  Entry* entry_at(uint32_t pos);
  const Entry* entry_at(uint32_t pos) const;

  struct Index {
    std::vector<uint64_t> keys;         // one bit per position that is a key
    std::vector<uint32_t> keys_before;  // keys before each word of `keys`
    std::vector<lex::Comment> comments;
  };
  std::shared_ptr<const Index> index_;
  std::vector<Entry> entries_;  // one per key, in key order
};

}  // namespace kiv::parse::fmt
