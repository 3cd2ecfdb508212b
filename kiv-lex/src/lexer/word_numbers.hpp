#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kiv/common/huge_pages.hpp"
#include "words.hpp"

namespace kiv::lex {

// What the lexer learnt of each short ASCII word it has met: the keyword it
// is, or its number in the text pool. Names repeat throughout a text (and a
// hole left open turns every word of the comments after it into a name), so
// most words are found here by their key alone, without hashing and comparing
// their text in the pool. Holds the pool's own answers, so tokens are the same
// with it or without it.
class WordNumbers {
 public:
  // Marks a keyword's entry; the low bits hold its kind.
  static constexpr uint32_t kKeywordBit = 0x80000000u;

  WordNumbers() : slots_(kFirstSlots) {}

  // Room for about `words` words before the table grows, each growth
  // rehashing every entry; at most a table of kMostReservedSlots.
  void reserve(std::size_t words) {
    std::size_t slots = slots_.size();
    while (slots < kMostReservedSlots && slots < 2 * words) {
      slots *= 2;
      --shift_;
    }
    if (slots > slots_.size()) assign_populated(slots_, slots, Slot{});
  }

  // The entry for the word, or 0 when it has none yet.
  uint32_t find(WordKey key) const {
    for (std::size_t i = slot_of(key);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[i];
      if (s.key == key) return s.value;
      if (s.key == 0) return 0;
    }
  }

  // `key` must be new and non-zero, `value` non-zero.
  void add(WordKey key, uint32_t value) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    place(key, value);
    ++count_;
  }

 private:
  static constexpr std::size_t kFirstSlots = 1024;
  static constexpr int kFirstShift = 64 - 10;
  static constexpr std::size_t kMostReservedSlots = 16384;

  struct Slot {
    WordKey key = 0;  // 0: empty (no word is empty)
    uint32_t value = 0;
  };

  // The top bits of a multiplicative hash, as many as the table needs.
  std::size_t slot_of(WordKey key) const { return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_); }

  void place(WordKey key, uint32_t value) {
    std::size_t i = slot_of(key);
    while (slots_[i].key != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = Slot{key, value};
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    --shift_;
    for (const Slot& s : old)
      if (s.key != 0) place(s.key, s.value);
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
  int shift_ = kFirstShift;
};

}  // namespace kiv::lex
