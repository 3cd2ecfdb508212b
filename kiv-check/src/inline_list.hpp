#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace kiv::check {

// A list whose first N elements live inside it, so a short list that each
// call builds and drops again costs no allocation. Elements past N go to an
// ordinary vector.
template <class T, std::size_t N>
class InlineList {
 public:
  InlineList() = default;
  InlineList(const InlineList&) = delete;
  InlineList& operator=(const InlineList&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return i < N ? inline_[i] : more_[i - N]; }
  const T& operator[](std::size_t i) const { return i < N ? inline_[i] : more_[i - N]; }

  void push_back(T value) {
    if (size_ < N) inline_[size_] = std::move(value);
    else more_.push_back(std::move(value));
    ++size_;
  }
  // The element is reset, so what it held goes now.
  void pop_back() {
    if (size_ > N) more_.pop_back();
    else inline_[size_ - 1] = T{};
    --size_;
  }
  // Later elements move down one place.
  void erase_at(std::size_t i) {
    for (std::size_t j = i; j + 1 < size_; ++j) (*this)[j] = std::move((*this)[j + 1]);
    pop_back();
  }

 private:
  std::array<T, N> inline_{};
  std::vector<T> more_;
  std::size_t size_ = 0;
};

}  // namespace kiv::check
