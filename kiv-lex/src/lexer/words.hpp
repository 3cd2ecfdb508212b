#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "kiv/common/string_pool.hpp"
#include "kiv/lex/token.hpp"

namespace kiv::lex {

// An ASCII word of at most 16 characters packed little-end first into two
// words, zero-padded. No word character is NUL, so equal keys mean equal words.
struct WordKey {
  uint64_t lo = 0;
  uint64_t hi = 0;
  friend constexpr bool operator==(WordKey, WordKey) = default;
};

inline constexpr std::size_t kMaxKeyedWord = 16;

// The keyword a short word spells, if any.
bool keyword_for(WordKey key, std::size_t length, TokenKind& kind);

// Interns short words by key in front of the pool, so a repeated name costs a
// probe with no text comparison. The views are the pool's own, exactly what
// `StringPool::intern` returns for the same text.
class NameTable {
 public:
  NameTable(StringPool& pool, std::size_t source_size);

  // The interned text of the word with this key, or an empty view if unseen.
  std::string_view find(WordKey key) {
    std::size_t i = slot_of(key);
    while (entries_[i].text.data() != nullptr) {
      if (entries_[i].key == key) return entries_[i].text;
      i = (i + 1) & mask_;
    }
    return {};
  }
  // Interns an unseen word (`find` gave nothing) under its key.
  std::string_view add(WordKey key, std::string_view word);

 private:
  struct Entry {
    WordKey key;
    std::string_view text;
  };

  std::size_t slot_of(WordKey key) const {
    uint64_t h = (key.lo ^ (key.hi * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
    return static_cast<std::size_t>(h ^ (h >> 29)) & mask_;
  }
  void place(const Entry& e);
  void grow();

  StringPool& pool_;
  std::vector<Entry> entries_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
};

}  // namespace kiv::lex
