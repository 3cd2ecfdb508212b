/*
 * Builds a rank-indexed table from sorted comments and answers position lookups from it. The
 * constructor sets one bit per distinct key and appends one entry for it, so an entry's place
 * equals the number of set bits before its own. Sorting must come first, and taking a comment out
 * changes its entry alone, not the shared index.
 */
#include "filed_comments.hpp"

#include "kiv/common/huge_pages.hpp"

#include <algorithm>
#include <bit>
#include <utility>

namespace kiv::parse::fmt {

void sort_by_key(KeyedComments& keyed) {
  auto before = [](const KeyedComment& a, const KeyedComment& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.leading != b.leading) return a.leading;
    return a.seq < b.seq;
  };
  // Comments are filed in source order, so the log is nearly always sorted.
  if (!std::is_sorted(keyed.begin(), keyed.end(), before)) std::sort(keyed.begin(), keyed.end(), before);
}

FiledComments::FiledComments(const KeyedComments& keyed) {
  if (keyed.empty()) return;
  auto index = std::make_shared<Index>();
  std::vector<uint64_t>& keys = index->keys;
  std::vector<lex::Comment>& comments = index->comments;
  // Sorted input puts the largest key last, so it sizes the bitmap: key 130 gives 130 / 64 + 1 = 3
  // words.
  assign_populated(keys, keyed.back().key / 64 + 1, 0);
  reserve_populated(comments, keyed.size());
  entries_.reserve(keyed.size());
  for (const KeyedComment& k : keyed) {
    uint64_t& word = keys[k.key >> 6];
    const uint64_t bit = uint64_t(1) << (k.key & 63);
    if (!(word & bit)) {
      word |= bit;
      entries_.push_back(Entry{static_cast<uint32_t>(comments.size()), 0, -1});
    }
    // Equal keys are adjacent, so the newest entry belongs to this key; leading comments sort
    // first, which keeps them contiguous from `first`.
    Entry& e = entries_.back();
    if (k.leading) ++e.leading;
    else e.trailing = static_cast<int32_t>(comments.size());
    comments.push_back(k.comment);
  }
  index->keys_before.reserve(keys.size());
  uint32_t count = 0;
  for (uint64_t word : keys) {
    index->keys_before.push_back(count);
    count += static_cast<uint32_t>(std::popcount(word));
  }
  index_ = std::move(index);
}

const FiledComments::Entry* FiledComments::entry_at(uint32_t pos) const {
  if (!index_) return nullptr;
  const std::size_t w = pos >> 6;
  if (w >= index_->keys.size()) return nullptr;
  const uint64_t word = index_->keys[w];
  const uint64_t bit = uint64_t(1) << (pos & 63);
  if (!(word & bit)) return nullptr;
  // With keys 3, 64 and 70, position 70 has one key before word 1 and one lower bit set within it,
  // giving entry 2.
  return &entries_[index_->keys_before[w] + static_cast<uint32_t>(std::popcount(word & (bit - 1)))];
}

FiledComments::Entry* FiledComments::entry_at(uint32_t pos) {
  return const_cast<Entry*>(std::as_const(*this).entry_at(pos));
}

std::span<const lex::Comment> FiledComments::leading_at(uint32_t pos) const {
  const Entry* e = entry_at(pos);
  if (!e) return {};
  return std::span<const lex::Comment>(index_->comments).subspan(e->first, e->leading);
}

const lex::Comment* FiledComments::trailing_at(uint32_t pos) const {
  const Entry* e = entry_at(pos);
  return e && e->trailing >= 0 ? &index_->comments[static_cast<std::size_t>(e->trailing)] : nullptr;
}

void FiledComments::take_leading(uint32_t pos) {
  // The key's bit stays set, so the ranks of later entries do not shift.
  if (Entry* e = entry_at(pos)) e->leading = 0;
}

void FiledComments::take_trailing(uint32_t pos) {
  if (Entry* e = entry_at(pos)) e->trailing = -1;
}

}  // namespace kiv::parse::fmt
