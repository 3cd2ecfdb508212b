#pragma once

// A yes or no kept per syntax node, in one flat table. Every level of a long
// operator chain asks about its operands, so such a table holds an entry per
// node of the chain; a node-based map would spend about forty bytes on each,
// this spends at most sixteen.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kiv::parse::fmt {

class NodeAnswers {
 public:
  std::optional<bool> find(const void* node) const {
    if (slots_.empty()) return std::nullopt;
    const uintptr_t key = reinterpret_cast<uintptr_t>(node);
    for (std::size_t i = home(key);; i = (i + 1) & mask()) {
      const uintptr_t slot = slots_[i];
      if (slot == 0) return std::nullopt;
      if ((slot & ~kAnswerBit) == key) return (slot & kAnswerBit) != 0;
    }
  }

  // `node` must not be known yet.
  void put(const void* node, bool answer) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    insert(reinterpret_cast<uintptr_t>(node) | (answer ? kAnswerBit : 0));
    ++used_;
  }

  // As the printers' memos do: a table left large by one statement starts afresh.
  // Most statements ask about few nodes, and each clears the table it used.
  void clear() {
    if (used_ == 0) return;
    if (slots_.size() > kSlotsWorthKeeping) slots_ = {};
    else std::fill(slots_.begin(), slots_.end(), 0);
    used_ = 0;
  }

 private:
  // Nodes are at least pointer-aligned, so the low bit of their address is free.
  static constexpr uintptr_t kAnswerBit = 1;
  static constexpr std::size_t kSlotsWorthKeeping = 256;

  std::size_t mask() const { return slots_.size() - 1; }
  std::size_t home(uintptr_t key) const {
    return static_cast<std::size_t>(((key >> 3) * 0x9E3779B97F4A7C15ull) >> 20) & mask();
  }
  void insert(uintptr_t slot) {
    std::size_t i = home(slot & ~kAnswerBit);
    while (slots_[i] != 0) i = (i + 1) & mask();
    slots_[i] = slot;
  }
  void grow() {
    std::vector<uintptr_t> old(slots_.empty() ? 16 : 2 * slots_.size(), 0);
    old.swap(slots_);
    for (uintptr_t slot : old)
      if (slot != 0) insert(slot);
  }

  std::vector<uintptr_t> slots_;  // 0: empty; else the node's address, the answer in its low bit
  std::size_t used_ = 0;
};

}  // namespace kiv::parse::fmt
