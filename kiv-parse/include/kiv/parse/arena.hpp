#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

namespace kiv::parse {

// A read-only view of a run of nodes stored in an Arena.
template <class T>
struct List {
  T* items = nullptr;
  uint32_t count = 0;

  T* begin() const { return items; }
  T* end() const { return items + count; }
  uint32_t size() const { return count; }
  bool empty() const { return count == 0; }
  T& operator[](uint32_t i) const { return items[i]; }
  T& front() const { return items[0]; }
  T& back() const { return items[count - 1]; }
  operator std::span<T>() const { return {items, count}; }
  operator List<const T>() const { return {items, count}; }
};

// Bump allocator for syntax nodes. Nodes are trivially destructible, so
// dropping the arena frees the whole tree at once.
class Arena {
 public:
  Arena() = default;
  Arena(Arena&&) noexcept = default;
  Arena& operator=(Arena&&) noexcept = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  template <class T, class... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>);
    void* p = allocate(sizeof(T), alignof(T));
    return new (p) T(std::forward<Args>(args)...);
  }

  // Copies the elements into the arena.
  template <class T>
  List<T> list(std::span<const T> elements) {
    static_assert(std::is_trivially_destructible_v<T>);
    static_assert(std::is_trivially_copyable_v<T>);
    if (elements.empty()) return {};
    void* p = allocate(sizeof(T) * elements.size(), alignof(T));
    std::memcpy(p, elements.data(), sizeof(T) * elements.size());
    return {static_cast<T*>(p), static_cast<uint32_t>(elements.size())};
  }
  template <class T>
  List<T> list(const std::vector<T>& elements) {
    return list(std::span<const T>(elements));
  }

  // Copies `count` elements held as raw bytes (a list built elsewhere).
  template <class T>
  List<T> list_of_bytes(const std::byte* bytes, uint32_t count) {
    static_assert(std::is_trivially_destructible_v<T>);
    static_assert(std::is_trivially_copyable_v<T>);
    if (count == 0) return {};
    void* p = allocate(sizeof(T) * count, alignof(T));
    std::memcpy(p, bytes, sizeof(T) * count);
    return {static_cast<T*>(p), count};
  }

  std::size_t bytes_used() const { return used_; }

 private:
  // Inline so the node size and alignment fold into each call site.
  void* allocate(std::size_t size, std::size_t align) {
    const std::size_t pad = (0 - reinterpret_cast<uintptr_t>(cursor_)) & (align - 1);
    if (size + pad > left_) return allocate_in_new_block(size, align);
    std::byte* p = cursor_ + pad;
    cursor_ = p + size;
    left_ -= size + pad;
    used_ += size;
    return p;
  }
  void* allocate_in_new_block(std::size_t size, std::size_t align);

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* cursor_ = nullptr;
  std::size_t left_ = 0;
  std::size_t used_ = 0;
};

}  // namespace kiv::parse
