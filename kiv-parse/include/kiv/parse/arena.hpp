#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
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

// A List that may be absent, in the space of a List (std::optional<List<T>>
// would take eight bytes more). Reads like an optional: test it, then `*` or `->`.
template <class T>
struct OptList {
  T* items = nullptr;
  uint32_t count = 0;
  bool present = false;

  OptList() = default;
  OptList(std::nullopt_t) {}
  OptList(List<T> list) : items(list.items), count(list.count), present(true) {}

  explicit operator bool() const { return present; }
  bool has_value() const { return present; }
  List<T> operator*() const { return {items, count}; }
  struct Arrow {
    List<T> list;
    const List<T>* operator->() const { return &list; }
  };
  Arrow operator->() const { return {{items, count}}; }
};

// Bump allocator for syntax nodes. Nodes are trivially destructible, so
// dropping the arena frees the whole tree at once. Its blocks go back to a
// process-wide spare list for the next tree (the server parses the same
// document again and again, and fresh pages cost more than filling them).
// A large tree reserves one mapped region up front, faulted in a chunk at a
// time as it fills; untouched room costs no memory.
class Arena {
 public:
  Arena() = default;
  Arena(Arena&& other) noexcept { *this = std::move(other); }
  Arena& operator=(Arena&& other) noexcept;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() { release_blocks(); }

  template <class T, class... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>);
    void* p = allocate(sizeof(T), alignof(T));
    return new (p) T(std::forward<Args>(args)...);
  }

  // Room for one T, for a node built in place: `new (arena.room<T>()) T{...}`.
  template <class T>
  void* room() {
    static_assert(std::is_trivially_destructible_v<T>);
    return allocate(sizeof(T), alignof(T));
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

  // Gives back the latest allocation when `p` is it: a node that was copied
  // into a list of its parent leaves no dead copy behind.
  void release_last(const void* p, std::size_t size) {
    if (static_cast<const std::byte*>(p) + size != cursor_) return;
    cursor_ -= size;
    left_ += size;
    used_ -= size;
  }

  std::size_t bytes_used() const { return used_; }
  // Where the next node goes. `rewind` drops every node made since, for a
  // caller done with them, when they all went into the room the mark was
  // made in; otherwise it keeps them, which is only less thrifty.
  struct Mark {
    std::byte* cursor;
    std::size_t used;
    std::size_t blocks;
  };
  Mark mark() const { return {cursor_, used_, blocks_.size()}; }
  void rewind(const Mark& m) {
    if (m.blocks != blocks_.size() || !m.cursor) return;
    left_ += static_cast<std::size_t>(cursor_ - m.cursor);
    cursor_ = m.cursor;
    used_ = m.used;
  }
  // Drops every node, giving the pages of the large regions back to the
  // system instead of keeping them for a later tree: for a caller that builds
  // something else next, where pages kept faulted in would only add to its peak.
  void release_to_system();

  // Room for about `bytes` of nodes from here on, in one region when that is
  // large; small amounts keep to the ordinary blocks.
  void reserve(std::size_t bytes);

  // Room for a list of up to `max_count` elements that is filled in place and
  // never moves (no growth by copying); its pages are touched only as it fills.
  template <class T>
  T* reserve_list(std::size_t max_count) {
    static_assert(std::is_trivially_destructible_v<T>);
    return static_cast<T*>(allocate_region(max_count * sizeof(T), alignof(T)));
  }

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
  // Makes room in the rest of the current region; false when it has too little.
  bool extend_in_region(std::size_t size, std::size_t align);
  // A block of its own for one large allocation, outside the bump cursor.
  void* allocate_region(std::size_t size, std::size_t align);
  void release_blocks();

  struct Block {
    std::byte* data;
    std::size_t size;
    bool mapped = false;
    std::size_t faulted = 0;  // mapped: bytes from the start faulted in
  };
  std::vector<Block> blocks_;
  std::byte* cursor_ = nullptr;
  std::size_t left_ = 0;
  std::size_t used_ = 0;
  // Size of the next mapped region when a reserved one runs out; 0 for a
  // tree that keeps to the ordinary blocks.
  std::size_t next_region_ = 0;
  // End of the current region's room beyond `left_`; null outside a region.
  std::byte* region_end_ = nullptr;
  std::size_t region_block_ = 0;  // index of the current region in blocks_
};

}  // namespace kiv::parse
