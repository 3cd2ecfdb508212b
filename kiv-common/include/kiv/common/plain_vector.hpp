#pragma once
// A growing array of plain (trivially copyable) entries, grown with realloc: a
// large block moves by having its pages mapped anew, so growing never holds
// the old and the new buffer at once as a vector's doubling does, and the
// memory a walk's pending work takes stays the size of that work.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>

namespace kiv {

template <class T>
class PlainVector {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PlainVector() = default;
  PlainVector(const PlainVector&) = delete;
  PlainVector& operator=(const PlainVector&) = delete;
  PlainVector(PlainVector&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  ~PlainVector() { std::free(data_); }

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& back() { return data_[size_ - 1]; }
  // Drops the last entry; the buffer gives back what it no longer needs once
  // it is less than a quarter full, so an array emptied from its back while
  // another fills stays the size of what it still holds.
  void pop_back() {
    --size_;
    if (capacity_ > 64 && size_ < capacity_ / 4) shrink(capacity_ / 2);
  }
  void push_back(T value) {
    if (size_ == capacity_) grow();
    data_[size_++] = value;
  }

 private:
  void grow() {
    std::size_t capacity = capacity_ ? capacity_ * 2 : 64;
    void* grown = std::realloc(data_, capacity * sizeof(T));
    if (!grown) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    capacity_ = capacity;
  }

  void shrink(std::size_t capacity) {
    // A smaller block never fails to be had in place of a larger one; if it
    // did, the larger one is kept as it is.
    if (void* shrunk = std::realloc(data_, capacity * sizeof(T))) {
      data_ = static_cast<T*>(shrunk);
      capacity_ = capacity;
    }
  }

  T* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

}  // namespace kiv
