#pragma once
// A growing array of plain (trivially copyable) entries. Small, it is a heap
// block grown with realloc. Large, it is a mapping of its own: growing moves
// its pages instead of copying them, so the old and the new buffer are never
// held at once as a vector's doubling holds them, and what it lets go of goes
// back to the system at once. The allocator would keep a large freed block
// for itself once it has raised its own threshold for mapping blocks, and a
// walk's pending work would then stay resident after the walk.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace kiv {

namespace plain_vector_detail {
// Past this many bytes a buffer is its own mapping, where the system gives one.
inline constexpr std::size_t kMappedBytes = std::size_t(256) << 10;
// A mapping emptied from its back gives its pages back in steps of this size.
inline constexpr std::size_t kReleaseStep = std::size_t(64) << 10;
void* map_bytes(std::size_t bytes);                                       // null when it cannot
void* remap_bytes(void* data, std::size_t bytes, std::size_t new_bytes);  // null when it cannot
void unmap_bytes(void* data, std::size_t bytes);
}  // namespace plain_vector_detail

template <class T>
class PlainVector {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PlainVector() = default;
  PlainVector(const PlainVector&) = delete;
  PlainVector& operator=(const PlainVector&) = delete;
  PlainVector(PlainVector&& other) noexcept
      : data_(other.data_), size_(other.size_), capacity_(other.capacity_), mapped_(other.mapped_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
    other.mapped_ = false;
  }
  ~PlainVector() { release(); }

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& back() { return data_[size_ - 1]; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  // Drops the last entry. The buffer gives back what it no longer needs as it
  // empties, so an array emptied from its back while another fills stays the
  // size of what it still holds.
  void pop_back() {
    --size_;
    if (mapped_) {
      if ((capacity_ - size_) * sizeof(T) >= 2 * plain_vector_detail::kReleaseStep)
        shrink(size_ + plain_vector_detail::kReleaseStep / sizeof(T));
    } else if (capacity_ > 64 && size_ < capacity_ / 4) {
      shrink(capacity_ / 2);
    }
  }
  void push_back(T value) {
    if (size_ == capacity_) grow();
    data_[size_++] = value;
  }

 private:
  void grow() {
    using namespace plain_vector_detail;
    const std::size_t capacity = capacity_ ? capacity_ * 2 : 64;
    const std::size_t bytes = capacity * sizeof(T);
    void* grown = nullptr;
    if (mapped_) {
      grown = remap_bytes(data_, capacity_ * sizeof(T), bytes);
    } else if (bytes >= kMappedBytes && (grown = map_bytes(bytes))) {
      std::memcpy(grown, data_, size_ * sizeof(T));
      std::free(data_);
      mapped_ = true;
    } else {
      grown = std::realloc(data_, bytes);
    }
    if (!grown) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    capacity_ = capacity;
  }

  void shrink(std::size_t capacity) {
    // A smaller block never fails to be had in place of a larger one; if it
    // did, the larger one is kept as it is.
    void* shrunk = mapped_ ? plain_vector_detail::remap_bytes(data_, capacity_ * sizeof(T), capacity * sizeof(T))
                           : std::realloc(data_, capacity * sizeof(T));
    if (shrunk) {
      data_ = static_cast<T*>(shrunk);
      capacity_ = capacity;
    }
  }

  void release() {
    if (mapped_) plain_vector_detail::unmap_bytes(data_, capacity_ * sizeof(T));
    else std::free(data_);
  }

  T* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
  bool mapped_ = false;
};

}  // namespace kiv
