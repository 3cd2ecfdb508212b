// The growable byte buffer of a CSV record's field text, and the copy of the
// short runs fields are made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace kiv::rt::csv {

namespace bytes_detail {
template <typename Word>
inline void move_word(char* d, const std::uint8_t* s) {
  Word w;
  std::memcpy(&w, s, sizeof w);
  std::memcpy(d, &w, sizeof w);
}
}  // namespace bytes_detail

// Copies n bytes; the short runs fields are made of take a few fixed-size
// moves instead of a call.
inline void copy_bytes(char* d, const std::uint8_t* s, std::size_t n) {
  using bytes_detail::move_word;
  if (n > 16) {
    std::memcpy(d, s, n);
  } else if (n >= 8) {
    move_word<std::uint64_t>(d, s);
    move_word<std::uint64_t>(d + n - 8, s + n - 8);
  } else if (n >= 4) {
    move_word<std::uint32_t>(d, s);
    move_word<std::uint32_t>(d + n - 4, s + n - 4);
  } else if (n > 0) {
    d[0] = static_cast<char>(s[0]);
    d[n / 2] = static_cast<char>(s[n / 2]);
    d[n - 1] = static_cast<char>(s[n - 1]);
  }
}

class FieldBytes {
 public:
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return cap_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  void truncate(std::size_t n) { size_ = n; }
  const char* data() const { return data_.get(); }

  void append(const std::uint8_t* p, std::size_t n) {
    if (n > cap_ - size_) grow(size_ + n);
    copy_bytes(data_.get() + size_, p, n);
    size_ += n;
  }

 private:
  void grow(std::size_t needed) {
    std::size_t cap = cap_ < 64 ? 64 : cap_ * 2;
    while (cap < needed) cap *= 2;
    std::unique_ptr<char[]> bigger(new char[cap]);
    if (size_ != 0) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    cap_ = cap;
  }

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
};

}  // namespace kiv::rt::csv
