#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#include "kiv/parse/arena.hpp"
#include "parser/parser.hpp"

namespace kiv::parse {

// A list under construction, kept on a byte stack shared by the whole parse
// instead of in a heap vector of its own. Lists nest like the calls that build
// them: an inner list is gone before the outer one grows again, so each list
// is one contiguous run at the top of the stack. Elements are trivially
// copyable (they end up memcpy'd into the arena), so bytes are enough.
template <class T>
class ScratchList {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  explicit ScratchList(std::vector<std::byte>& stack)
      : stack_(stack), old_size_(stack.size()), base_(aligned(stack.size())) {}
  ScratchList(const ScratchList&) = delete;
  ScratchList& operator=(const ScratchList&) = delete;
  ~ScratchList() { stack_.resize(old_size_); }

  void push_back(const T& item) {
    // The item may have been built by nested lists; they are gone by now.
    const std::size_t at = base_ + count_ * sizeof(T);
    stack_.resize(at + sizeof(T));
    std::memcpy(stack_.data() + at, &item, sizeof(T));
    ++count_;
  }
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  T front() const { return at(0); }
  T back() const { return at(count_ - 1); }

  List<T> to_arena(Arena& arena) const {
    return arena.list_of_bytes<T>(stack_.data() + base_, static_cast<uint32_t>(count_));
  }

 private:
  T at(std::size_t i) const {
    T item;
    std::memcpy(&item, stack_.data() + base_ + i * sizeof(T), sizeof(T));
    return item;
  }
  static std::size_t aligned(std::size_t n) { return (n + alignof(T) - 1) / alignof(T) * alignof(T); }

  std::vector<std::byte>& stack_;
  std::size_t old_size_;
  std::size_t base_;
  std::size_t count_ = 0;
};

template <class T>
List<T> Parser::to_list(const ScratchList<T>& items) {
  return items.to_arena(program_->arena);
}

}  // namespace kiv::parse
